#include "ClipboardItem.h"

#include "ClipboardImage.h"
#include "Text/Graphemes.h"

#include <algorithm>
#include <atomic>

namespace {

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A history keeps thousands of these: no spare room. ASCII, the common case, converts at its size
// at once; the general conversion reserves three bytes a character.
QByteArray compactUtf8(const QString& text)
{
    if (isAscii(text))
        return text.toLatin1();
    QByteArray utf8 = text.toUtf8();
    utf8.squeeze();
    return utf8;
}

} // namespace

struct ClipboardItem::TextPayload {
    TextPayload(const QString& text, const std::optional<ClipboardRichText>& richText)
        : utf8(compactUtf8(text))
        , richText(richText ? std::make_unique<const std::optional<ClipboardRichText>>(richText) : nullptr)
    {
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
        // ASCII is its own canonical form: most texts are hashed without a conversion.
        const size_t hash = isAscii(payload->utf8) ? qHash(payload->utf8) : qHash(Graphemes::canonical(text()).toUtf8());
        payload->hash.store(hash, std::memory_order_relaxed);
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
