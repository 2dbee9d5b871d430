/*
 * Counting and cutting walk Qt's grapheme boundaries, while comparison goes through NFC. Positions
 * and sizes are in UTF-16 units, counts in characters.
 */
#include "Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {

qsizetype count(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    // The finder returns -1 past the end, which stops the loop: "ab" gives 1, 2, -1, so 2; empty
    // text gives 0.
    while (finder.toNextBoundary() > 0)
        ++characters;
    return characters;
}

QString prefix(const QString& text, qsizetype maxCount)
{
    if (maxCount <= 0)
        return {};
    // A character takes at least one UTF-16 unit, so text this short cannot exceed the limit.
    if (text.size() <= maxCount)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < maxCount; ++taken) {
        end = finder.toNextBoundary();
        if (end < 0)
            return text;
    }
    // For "e", a combining acute and "x" with maxCount 1, the first boundary is 2, so the accent
    // stays with its letter.
    return text.left(end);
}

bool isBoundary(const QString& text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return position == 0 || position == text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool equivalent(const QString& a, const QString& b)
{
    return a == b || canonical(a) == canonical(b);
}

bool startsWithEquivalent(const QString& text, const QString& start)
{
    return text.startsWith(start) || canonical(text).startsWith(canonical(start));
}

} // namespace Graphemes
