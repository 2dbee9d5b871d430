#pragma once

#include "Model/ClipboardItem.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// What the persisted result cache keeps of one selected entry: its kind ("text" or "image"), the
// plain text of a text entry, the identity of an image entry (its SHA-256 when known, else its
// cache file's path).
struct ClipboardItemFingerprint {
    QString type;
    std::optional<QString> text;
    std::optional<QString> imageHash;

    static ClipboardItemFingerprint of(const ClipboardItem& item);
    // The stored form: type trimmed and lower-cased, a text with its text, an image with a
    // non-blank trimmed hash; none for anything else.
    std::optional<ClipboardItemFingerprint> normalized() const;

    // Members sorted by name, absent ones left out; missing or mistyped members read as absent.
    QJsonObject toJson() const;
    static ClipboardItemFingerprint fromJson(const QJsonObject& object);

    friend bool operator==(const ClipboardItemFingerprint&, const ClipboardItemFingerprint&) = default;
};

size_t qHash(const ClipboardItemFingerprint& fingerprint, size_t seed = 0);
