#pragma once

#include "ClipboardRichText.h"

#include <QString>
#include <memory>
#include <optional>
#include <variant>

class ClipboardImage;

// One clipboard-history entry: a text with its optional rich flavours, or an image shared by
// reference. Text entries are equal when their plain strings are canonically equivalent (rich text
// is neither compared nor hashed); image entries when their images are equal. A text entry never
// equals an image entry. A text's canonical hash is computed once and shared by the copies, so
// looking for an equal entry costs a comparison of hashes per entry.
class ClipboardItem {
public:
    ClipboardItem(const QString& text, const std::optional<ClipboardRichText>& richText = std::nullopt);
    explicit ClipboardItem(std::shared_ptr<ClipboardImage> image);

    bool isText() const { return std::holds_alternative<Text>(m_value); }
    bool isImage() const { return !isText(); }

    // The plain string of a text entry; empty for an image entry.
    const QString& text() const;
    // The rich flavours of a text entry; none for an image entry.
    const std::optional<ClipboardRichText>& richText() const;
    // The image of an image entry; null for a text entry.
    const std::shared_ptr<ClipboardImage>& image() const;

    friend bool operator==(const ClipboardItem& left, const ClipboardItem& right);

    // The hash of the text's canonical (NFC) form; 0 for an image entry. Any thread.
    size_t canonicalTextHash() const;

private:
    struct CanonicalHash;
    struct Text {
        QString text;
        std::optional<ClipboardRichText> richText;
        std::shared_ptr<CanonicalHash> canonicalHash;
    };
    std::variant<Text, std::shared_ptr<ClipboardImage>> m_value;
};

size_t qHash(const ClipboardItem& item, size_t seed = 0);
