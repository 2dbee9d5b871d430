/*
 * Stores one item as an ordered list of MIME type and data pairs. Writes file data under the
 * preferred MIME type of the given type, while reads go through find, which accepts each MIME type
 * of it.
 */
#include "PasteboardItem.h"

#include "PasteboardType.h"

bool PasteboardItem::setData(const QString& type, const QByteArray& data)
{
    const QString mime = PasteboardType::preferredMimeType(type);
    if (mime.isEmpty())
        return false;
    // Replacing in place keeps one entry per MIME type and leaves its position in types unchanged.
    for (auto& representation : m_representations) {
        if (representation.first == mime) {
            representation.second = data;
            return true;
        }
    }
    m_representations.append({ mime, data });
    return true;
}

bool PasteboardItem::setString(const QString& type, const QString& text)
{
    // The encoding depends on the MIME type, so that is resolved first.
    return setData(type, PasteboardType::encodeString(PasteboardType::preferredMimeType(type), text));
}

QStringList PasteboardItem::types() const
{
    QStringList result;
    for (const auto& representation : m_representations)
        result << representation.first;
    return result;
}

const std::pair<QString, QByteArray>* PasteboardItem::find(const QString& type) const
{
    // The type's own MIME order is the outer loop, so it outranks the order of storing. The
    // pointer returned goes into the list and must not be kept across a setData.
    for (const QString& mime : PasteboardType::mimeTypes(type)) {
        for (const auto& representation : m_representations) {
            if (representation.first == mime)
                return &representation;
        }
    }
    return nullptr;
}

std::optional<QByteArray> PasteboardItem::data(const QString& type) const
{
    const auto* representation = find(type);
    return representation ? std::optional(representation->second) : std::nullopt;
}

std::optional<QString> PasteboardItem::string(const QString& type) const
{
    const auto* representation = find(type);
    if (!representation)
        return std::nullopt;
    return PasteboardType::decodeString(representation->first, representation->second);
}
