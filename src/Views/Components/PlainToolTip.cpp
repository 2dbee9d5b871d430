/*
 * Escapes text into markup that shows its characters literally, and leaves empty text empty so no
 * tooltip appears.
 */
#include "PlainToolTip.h"

#include <QTextDocument>

namespace PlainToolTip {

QString text(const QString& plain)
{
    return plain.isEmpty() ? plain : Qt::convertFromPlainText(plain, Qt::WhiteSpaceNormal);
}

} // namespace PlainToolTip
