/*
 * Scales the application's font: at 10 points, size 11 gives about 8.5.
 */
#include "SystemFont.h"

#include <QApplication>

namespace SystemFont {

QFont ofSize(qreal size, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * size / 13);
    font.setWeight(weight);
    return font;
}

} // namespace SystemFont
