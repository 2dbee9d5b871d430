/*
 * Chooses a wrap mode from the longest run without white space, in one pass.
 */
#include "TextWrapMode.h"

namespace TextWrapMode {

QTextOption::WrapMode forText(QStringView text)
{
    qsizetype word = 0;
    for (const QChar character : text) {
        word = character.isSpace() ? 0 : word + 1;
        // A run of exactly 5000 still wraps at words; the 5001st character ends the search.
        if (word > longestWrappedWord)
            return QTextOption::WrapAnywhere;
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

} // namespace TextWrapMode
