#pragma once

#include "ClipboardRichText.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

class ClipboardImage;

// One clipboard-history entry: a text with its optional rich flavours, or an image shared by
// reference. Text entries are equal when their plain strings are canonically equivalent (rich text
// is neither compared nor hashed); image entries when their images are equal. A text entry never
// equals an image entry. A text is kept once as UTF-8, with its rich flavours and its canonical
// hash (computed once), in a payload that copies share: a history of long texts holds each text at
// half the size of a QString, and an entry costs a pointer wherever it is copied.
class ClipboardItem {
public:
    ClipboardItem(const QString& text, const std::optional<ClipboardRichText>& richText = std::nullopt);
    explicit ClipboardItem(std::shared_ptr<ClipboardImage> image);

    bool isText() const { return std::holds_alternative<std::shared_ptr<const TextPayload>>(m_value); }
    bool isImage() const { return !isText(); }

    // The plain string of a text entry; empty for an image entry. Made from the stored UTF-8 at
    // each call: loops over many entries read `textUtf8()`.
    QString text() const;
    // The plain string as stored, UTF-8; shallow copies share it. Empty for an image entry.
    const QByteArray& textUtf8() const;
    // The rich flavours of a text entry; none for an image entry.
    const std::optional<ClipboardRichText>& richText() const;
    // The image of an image entry; null for a text entry.
    const std::shared_ptr<ClipboardImage>& image() const;

    friend bool operator==(const ClipboardItem& left, const ClipboardItem& right);

    // The hash of the text's canonical (NFC) form; 0 for an image entry. Any thread.
    size_t canonicalTextHash() const;

private:
    struct TextPayload;
    const TextPayload* textPayload() const;

    std::variant<std::shared_ptr<const TextPayload>, std::shared_ptr<ClipboardImage>> m_value;
};

size_t qHash(const ClipboardItem& item, size_t seed = 0);
