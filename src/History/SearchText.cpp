#include "SearchText.h"

#include <QString>

namespace SearchText {

namespace {

bool isAscii(char16_t c) { return c < 0x80; }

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
    // ASCII is folded here. Each run of other characters goes through Qt together with the ASCII
    // character before it, which a combining mark in the run may compose with; normalisation never
    // reaches across the start of an ASCII character, and case mapping is per character.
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
