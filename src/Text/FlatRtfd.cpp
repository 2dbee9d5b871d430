#include "FlatRtfd.h"

std::optional<QByteArray> FlatRtfd::rtfData(const QByteArray& flatRtfd)
{
    // The archive stores its files verbatim, so the RTF text starts at the first "{\rtf"; the RTF
    // reader stops at the end of its outermost group and ignores the bytes that follow.
    if (!flatRtfd.startsWith("rtfd"))
        return std::nullopt;
    const qsizetype start = flatRtfd.indexOf("{\\rtf");
    if (start < 0)
        return std::nullopt;
    return flatRtfd.mid(start);
}
