#pragma once

#include <QByteArray>

class AttributedString;

// Writes attributed text as RTF the way editors expect it: a font table, a colour table whose first
// entry is "auto", \fs in half-points, paragraphs as \par and everything outside printable ASCII as
// \uN with a "?" fallback. Kept per run: font family, size, bold, italic, underline, strike-through,
// foreground and background colour.
class RtfWriter {
public:
    static QByteArray write(const AttributedString& text);
};
