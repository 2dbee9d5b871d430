#include "ClipboardItem.h"

#include "ClipboardImage.h"
#include "Text/Graphemes.h"

#include <atomic>

struct ClipboardItem::TextPayload {
    TextPayload(const QString& text, const std::optional<ClipboardRichText>& richText)
        : utf8(text.toUtf8())
        , richText(richText ? std::make_unique<const std::optional<ClipboardRichText>>(richText) : nullptr)
    {
        // The conversion reserves three bytes a character; a history keeps thousands of these.
        utf8.squeeze();
    }

    QByteArray utf8;
    // Apart, as most texts have none.
    std::unique_ptr<const std::optional<ClipboardRichText>> richText;
    // Two threads may both compute it the first time; they store the same value.
    mutable std::atomic<bool> hashComputed = false;
    mutable std::atomic<size_t> hash = 0;
};

ClipboardItem::ClipboardItem(const QString& text, const std::optional<ClipboardRichText>& richText)
    : m_value(std::make_shared<const TextPayload>(text, richText))
{
}

ClipboardItem::ClipboardItem(std::shared_ptr<ClipboardImage> image)
    : m_value(std::move(image))
{
}

const ClipboardItem::TextPayload* ClipboardItem::textPayload() const
{
    const auto* payload = std::get_if<std::shared_ptr<const TextPayload>>(&m_value);
    return payload ? payload->get() : nullptr;
}

QString ClipboardItem::text() const
{
    const TextPayload* payload = textPayload();
    return payload ? QString::fromUtf8(payload->utf8) : QString();
}

const QByteArray& ClipboardItem::textUtf8() const
{
    static const QByteArray none;
    const TextPayload* payload = textPayload();
    return payload ? payload->utf8 : none;
}

const std::optional<ClipboardRichText>& ClipboardItem::richText() const
{
    static const std::optional<ClipboardRichText> none;
    const TextPayload* payload = textPayload();
    return payload && payload->richText ? *payload->richText : none;
}

const std::shared_ptr<ClipboardImage>& ClipboardItem::image() const
{
    static const std::shared_ptr<ClipboardImage> none;
    const auto* image = std::get_if<std::shared_ptr<ClipboardImage>>(&m_value);
    return image ? *image : none;
}

size_t ClipboardItem::canonicalTextHash() const
{
    if (!isText())
        return 0;
    const TextPayload* payload = textPayload();
    if (!payload) // moved from
        return qHash(QString());
    if (!payload->hashComputed.load(std::memory_order_acquire)) {
        payload->hash.store(qHash(Graphemes::canonical(text())), std::memory_order_relaxed);
        payload->hashComputed.store(true, std::memory_order_release);
    }
    return payload->hash.load(std::memory_order_relaxed);
}

bool operator==(const ClipboardItem& left, const ClipboardItem& right)
{
    // Copies share their payload; the history's mirrors compare such copies entry by entry.
    if (left.m_value == right.m_value)
        return true;
    if (left.isText() != right.isText())
        return false;
    if (left.isText()) {
        // Texts of different lengths can still be equivalent (composed and decomposed forms).
        return left.canonicalTextHash() == right.canonicalTextHash()
            && (left.textUtf8() == right.textUtf8() || Graphemes::equivalent(left.text(), right.text()));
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
