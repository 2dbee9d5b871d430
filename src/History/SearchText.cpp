#include "SearchText.h"

#include <QString>
#include <algorithm>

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

} // namespace SearchText
