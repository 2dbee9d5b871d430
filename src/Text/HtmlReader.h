#pragma once

#include "AttributedString.h"

#include <QByteArray>
#include <array>
#include <optional>

// HTML import through Qt's HTML reader with resource loading off: pasted HTML never makes the app
// read a file or the network. Because Qt's reader accepts anything, an import counts as failed when
// the bytes do not decode cleanly (invalid sequences or U+0000), when the text does not start with
// markup, when the document holds no text, or when it is too large, too deeply nested or holds
// too many elements for Qt's parser to read in reasonable time.
class HtmlReader {
public:
    enum class Encoding { utf8, utf16, utf16LittleEndian, utf16BigEndian };
    static constexpr std::array<Encoding, 4> encodings {
        Encoding::utf8, Encoding::utf16, Encoding::utf16LittleEndian, Encoding::utf16BigEndian
    };

    // The whole chain: the encoding named by the data (byte-order mark or meta tag, else UTF-8),
    // then each encoding in turn, then the repaired text as the final attempt.
    static std::optional<AttributedString> render(const QByteArray& data);

    static std::optional<AttributedString> read(const QByteArray& data);
    static std::optional<AttributedString> read(const QByteArray& data, Encoding encoding);
    static std::optional<QString> decode(const QByteArray& data, Encoding encoding);
    // For the first encoding whose text holds "<!doctype", "<html" or "<body" (any letter case):
    // that text from the earliest of those markers on.
    static std::optional<QString> repairedHtml(const QByteArray& data);

    // The most HTML Qt's parser is given (after comments are dropped), how deep its elements may
    // nest and how many there may be: past any of these, the HTML does not render. Qt's parser
    // takes about a second per million characters, and its time grows with the square of the
    // depth. It also grows with the square of the count of list items in one list, of images,
    // of the elements that set up a document (html, head, body, base, link, col, colgroup) and
    // of style sheets, and with the style sheets' size times their count. Start tags count as
    // elements; at these limits a document takes at most about a third of a second.
    static constexpr qsizetype maxParsedCharacters = 2 * 1024 * 1024;
    static constexpr int maxNestingDepth = 256;
    static constexpr qsizetype maxElements = 20000;
    static constexpr qsizetype maxCostlyElements = 2000;
    static constexpr qsizetype maxStyleSheets = 50;

private:
    static std::optional<AttributedString> import(const QString& html);
};
