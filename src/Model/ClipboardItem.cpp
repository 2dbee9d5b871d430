#include "ClipboardItem.h"

#include "ClipboardImage.h"
#include "Text/Graphemes.h"

ClipboardItem::ClipboardItem(const QString& text, const std::optional<ClipboardRichText>& richText)
    : m_value(Text { text, richText })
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

bool operator==(const ClipboardItem& left, const ClipboardItem& right)
{
    if (left.isText() != right.isText())
        return false;
    if (left.isText())
        return Graphemes::equivalent(left.text(), right.text());
    const auto& a = left.image();
    const auto& b = right.image();
    return a == b || (a && b && *a == *b);
}

size_t qHash(const ClipboardItem& item, size_t seed)
{
    if (item.isText())
        return qHashMulti(seed, 0, Graphemes::canonical(item.text()));
    return item.image() ? qHashMulti(seed, 1, *item.image()) : qHashMulti(seed, 1);
}
