#pragma once

#include <QByteArray>
#include <optional>

// The flat RTFD form: a serialised folder holding the RTF text ("TXT.rtf") and its attachments.
// Only the RTF text is ever taken out; attachments are never read or rendered.
class FlatRtfd {
public:
    static std::optional<QByteArray> rtfData(const QByteArray& flatRtfd);
};
