#pragma once

#include "Text/AttributedString.h"

#include <QString>
#include <optional>

// What one history row shows, worked out once by the main window and cached.
struct ClipboardItemDisplay {
    // The beginning of the entry's text.
    QString previewText;
    // The text is longer than the preview.
    bool isTruncated = false;
    // Characters of the whole text.
    qsizetype characterCount = 0;
    // The rich rendering of the preview; none when the entry has no usable rich text.
    std::optional<AttributedString> richPreviewText;

    friend bool operator==(const ClipboardItemDisplay&, const ClipboardItemDisplay&) = default;
};
