#include "ClipboardItem.h"

#include "ClipboardImage.h"
#include "Text/Graphemes.h"

#include <atomic>

// Two threads may both compute it the first time; they store the same value.
struct ClipboardItem::CanonicalHash {
    std::atomic<bool> computed = false;
    std::atomic<size_t> value = 0;
};

ClipboardItem::ClipboardItem(const QString& text, const std::optional<ClipboardRichText>& richText)
    : m_value(Text { text, richText, std::make_shared<CanonicalHash>() })
{
}

ClipboardItem::ClipboardItem(std::shared_ptr<ClipboardImage> image)
    : m_value(std::move(image))
{
}

const QString& ClipboardItem::text() const
{
    static const QString none;
    const auto* entry = std::get_if<Text>(&m_value);
    return entry ? entry->text : none;
}

const std::optional<ClipboardRichText>& ClipboardItem::richText() const
{
    static const std::optional<ClipboardRichText> none;
    const auto* entry = std::get_if<Text>(&m_value);
    return entry ? entry->richText : none;
}

const std::shared_ptr<ClipboardImage>& ClipboardItem::image() const
{
    static const std::shared_ptr<ClipboardImage> none;
    const auto* image = std::get_if<std::shared_ptr<ClipboardImage>>(&m_value);
    return image ? *image : none;
}

size_t ClipboardItem::canonicalTextHash() const
{
    const auto* entry = std::get_if<Text>(&m_value);
    if (!entry)
        return 0;
    if (!entry->canonicalHash) // moved from
        return qHash(Graphemes::canonical(entry->text));
    CanonicalHash& hash = *entry->canonicalHash;
    if (!hash.computed.load(std::memory_order_acquire)) {
        hash.value.store(qHash(Graphemes::canonical(entry->text)), std::memory_order_relaxed);
        hash.computed.store(true, std::memory_order_release);
    }
    return hash.value.load(std::memory_order_relaxed);
}

bool operator==(const ClipboardItem& left, const ClipboardItem& right)
{
    if (left.isText() != right.isText())
        return false;
    if (left.isText()) {
        // Texts of different lengths can still be equivalent (composed and decomposed forms).
        return left.canonicalTextHash() == right.canonicalTextHash()
            && (left.text() == right.text() || Graphemes::equivalent(left.text(), right.text()));
    }
    const auto& a = left.image();
    const auto& b = right.image();
    return a == b || (a && b && *a == *b);
}

size_t qHash(const ClipboardItem& item, size_t seed)
{
    if (item.isText())
        return qHashMulti(seed, 0, item.canonicalTextHash());
    return item.image() ? qHashMulti(seed, 1, *item.image()) : qHashMulti(seed, 1);
}
