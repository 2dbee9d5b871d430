#pragma once

#include <QString>

// User-perceived characters (extended grapheme clusters). Wherever a length limit is given in
// characters, it counts these, so a cut never splits an emoji sequence or a combining mark.
namespace Graphemes {

qsizetype count(const QString& text);

// The first `maxCount` characters of `text`, or the whole text when it has no more.
QString prefix(const QString& text, qsizetype maxCount);

// Whether the UTF-16 `position` lies between two characters (the start and the end do).
bool isBoundary(const QString& text, qsizetype position);

// The NFC form: canonically equivalent strings give the same one, so it is what they hash by.
QString canonical(const QString& text);
// Canonical equivalence: both strings compared in NFC.
bool equivalent(const QString& a, const QString& b);
bool startsWithEquivalent(const QString& text, const QString& start);

} // namespace Graphemes
