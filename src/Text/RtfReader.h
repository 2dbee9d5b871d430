#pragma once

#include "AttributedString.h"

#include <QByteArrayView>
#include <optional>

// Reads RTF as editors and office suites put it on the clipboard: fonts, sizes, bold, italic,
// underline, strike-through, foreground and background colours, paragraphs, tabs, \uN with its
// fallbacks and \'hh in the document's or the font's code page. East Asian and complex-script
// text takes its own associated properties (\af, \afs, \ab, \ai); table cells end their line,
// footnote marks read as their number, soft hyphens as U+00AD, list labels are skipped. Unknown
// control words and destinations are skipped. Data that does not start with "{\rtf" or nests groups deeper than
// maxGroupDepth gives no result; data cut short gives what was read.
class RtfReader {
public:
    static constexpr int maxGroupDepth = 200;

    static std::optional<AttributedString> read(QByteArrayView data);
};
