#pragma once

#include <QString>
#include <optional>

// What the persisted result cache keeps of one selected entry: its kind ("text" or "image"), the
// plain text of a text entry, the identity of an image entry.
struct ClipboardItemFingerprint {
    QString type;
    std::optional<QString> text;
    std::optional<QString> imageHash;

    friend bool operator==(const ClipboardItemFingerprint&, const ClipboardItemFingerprint&) = default;
};
