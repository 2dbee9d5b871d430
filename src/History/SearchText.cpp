#include "SearchText.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <string_view>

namespace SearchText {

namespace {

bool isAscii(char16_t c) { return c < 0x80; }

// Below U+0300 there are no combining marks and nothing that normalisation changes, and every
// character but U+0130 (whose lower case is two characters) lower-cases on its own.
bool isSimpleRun(const char16_t* chars, qsizetype count)
{
    return std::all_of(chars, chars + count, [](char16_t c) { return c < 0x300 && c != 0x130; });
}

// A character of the Basic Multilingual Plane.
void appendUtf8(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
        return;
    }
    if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
    }
    out += char(0x80 | (c & 0x3F));
}

void appendLowerAscii(QByteArray& out, const char16_t* chars, qsizetype count)
{
    const qsizetype at = out.size();
    out.resize(at + count);
    char* target = out.data() + at;
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t c = chars[i];
        target[i] = char(c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
    }
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

// Whether the ASCII lower case of the `size` bytes at `text` equals those at `query`.
bool equalIgnoringAsciiCase(const char* text, const char* query, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        if (lowerAscii(text[i]) != query[i])
            return false;
    }
    return true;
}

// Characters that fold to themselves and never compose or reorder with a neighbour: below U+0300
// those that are their own lower case (see isSimpleRun), and common blocks without case or
// canonical decomposition (punctuation, symbols, CJK, kana, Hangul syllables, emoji).
bool foldsToItself(char32_t c)
{
    if (c < 0x300)
        return c != 0x130 && QChar::toLower(c) == c;
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr Range ranges[] = { { 0x2002, 0x2027 }, { 0x2030, 0x205E }, { 0x2600, 0x27BF },
                                        { 0x3000, 0x3029 }, { 0x3041, 0x3096 }, { 0x30A1, 0x30FA },
                                        { 0x4E00, 0x9FFF }, { 0xAC00, 0xD7A3 }, { 0xFE0F, 0xFE0F },
                                        { 0x1F300, 0x1FAFF } };
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [c](const Range& range) { return c >= range.first && c <= range.last; });
}

// The character whose UTF-8 form starts at `bytes[i]`, with the length of that form; length 0
// where the form is not well-formed.
std::pair<char32_t, int> decodeAt(const uchar* bytes, qsizetype size, qsizetype i)
{
    const int length = bytes[i] > 0xF4 ? 0 : bytes[i] >= 0xF0 ? 4 : bytes[i] >= 0xE0 ? 3 : bytes[i] >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > size)
        return { 0, 0 };
    char32_t c = bytes[i] & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80)
            return { 0, 0 };
        c = c << 6 | (bytes[i + k] & 0x3F);
    }
    static constexpr char32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    return c >= smallest[length] && c <= 0x10FFFF ? std::pair(c, length) : std::pair(char32_t(0), 0);
}

// Whether every character of `utf8` folds to itself apart from ASCII upper case. False for
// anything not known to, even where it would.
bool foldsLikeAscii(QByteArrayView utf8)
{
    const auto* bytes = reinterpret_cast<const uchar*>(utf8.data());
    const qsizetype size = utf8.size();
    qsizetype i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time.
        quint64 word = 0;
        if (i + 8 <= size && (std::memcpy(&word, bytes + i, 8), (word & 0x8080808080808080ULL) == 0)) {
            i += 8;
            continue;
        }
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const auto [c, length] = decodeAt(bytes, size, i);
        if (length == 0 || !foldsToItself(c))
            return false;
        i += length;
    }
    return true;
}

// The first of `a` or `b` in [from, end); the end when neither is there. Searched a window at a
// time, so that a byte the text lacks does not cost a scan to its end each time.
const char* findEither(const char* from, const char* end, char a, char b)
{
    constexpr std::ptrdiff_t window = 1024;
    while (from < end) {
        const char* stop = from + std::min(window, end - from);
        const auto* found = static_cast<const char*>(std::memchr(from, a, std::size_t(stop - from)));
        const char* limit = found ? found : stop;
        if (const void* other = b != a ? std::memchr(from, b, std::size_t(limit - from)) : nullptr)
            return static_cast<const char*>(other);
        if (found)
            return found;
        from = stop;
    }
    return end;
}

// Roughly how rare a byte is in everyday text, letters in either case.
int rarity(char byte)
{
    static constexpr std::string_view lettersByFrequency = "etaoinshrdlcumwfgypbvkjxqz";
    const char lower = lowerAscii(byte);
    if (lower >= 'a' && lower <= 'z')
        return 1 + int(lettersByFrequency.find(lower));
    if (byte == ' ' || byte == '\n')
        return 0;
    if (uchar(byte) >= 0x80)
        return 10;
    if (byte >= '0' && byte <= '9')
        return 18;
    return std::string_view(".,-/:_'\"").find(byte) != std::string_view::npos ? 14 : 22;
}

// The position of the byte of `query` that a text holds least often.
qsizetype rarestByte(QByteArrayView query)
{
    qsizetype rarest = 0;
    for (qsizetype i = 1; i < query.size(); ++i) {
        if (rarity(query[i]) > rarity(query[rarest]))
            rarest = i;
    }
    return rarest;
}

} // namespace

QByteArray folded(QStringView text)
{
    // ASCII, and runs of other characters below U+0300, are folded here. Any other run goes through
    // Qt together with the ASCII character before it, which a combining mark in the run may compose
    // with; normalisation never reaches across the start of an ASCII character, and case mapping is
    // per character.
    const char16_t* chars = text.utf16();
    const qsizetype size = text.size();
    QByteArray out;
    out.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        qsizetype end = i;
        while (end < size && isAscii(chars[end]))
            ++end;
        appendLowerAscii(out, chars + i, end - i);
        if (end == size)
            break;
        qsizetype runEnd = end;
        while (runEnd < size && !isAscii(chars[runEnd]))
            ++runEnd;
        if (isSimpleRun(chars + end, runEnd - end)) {
            for (qsizetype k = end; k < runEnd; ++k)
                appendUtf8(out, QChar::toLower(char32_t(chars[k])));
            i = runEnd;
            continue;
        }
        qsizetype start = end;
        if (end > i) {
            start = end - 1;
            out.chop(1);
        }
        out += text.sliced(start, runEnd - start).toString().toLower().normalized(QString::NormalizationForm_C).toUtf8();
        i = runEnd;
    }
    return out;
}

QByteArray foldedUnlessAsciiLowerCase(QByteArrayView utf8)
{
    if (foldsLikeAscii(utf8))
        return {};
    QByteArray result = folded(QString::fromUtf8(utf8));
    if (result.size() == utf8.size() && equalIgnoringAsciiCase(utf8.data(), result.constData(), result.size()))
        return {};
    return result;
}

bool containsIgnoringAsciiCase(QByteArrayView text, QByteArrayView query)
{
    if (query.isEmpty())
        return true;
    if (query.size() > text.size())
        return false;
    // Candidates are found by the query's rarest byte in either case (glibc's memchr is fast), then
    // compared in full. A folded query has no ASCII upper case.
    const qsizetype anchor = rarestByte(query);
    const char byte = query[anchor];
    const char* end = text.data() + (text.size() - query.size() + anchor + 1);
    const char upper = byte >= 'a' && byte <= 'z' ? char(byte - ('a' - 'A')) : byte;
    const char* from = text.data() + anchor;
    while (from < end) {
        const char* candidate = findEither(from, end, byte, upper);
        if (candidate == end)
            return false;
        if (equalIgnoringAsciiCase(candidate - anchor, query.data(), query.size()))
            return true;
        from = candidate + 1;
    }
    return false;
}

bool endsWithIgnoringAsciiCase(QByteArrayView text, QByteArrayView query)
{
    return query.size() <= text.size()
        && equalIgnoringAsciiCase(text.data() + (text.size() - query.size()), query.data(), query.size());
}

} // namespace SearchText
