#include "Pasteboard.h"

#include "ImageCodec.h"
#include "PasteboardType.h"

std::optional<QString> Pasteboard::string(const QString& type) const
{
    for (const QString& mime : PasteboardType::mimeTypes(type)) {
        if (const auto bytes = data(mime))
            return PasteboardType::decodeString(mime, *bytes);
    }
    return std::nullopt;
}

bool Pasteboard::hasType(const QString& type) const
{
    const QStringList present = types();
    for (const QString& mime : PasteboardType::mimeTypes(type)) {
        if (present.contains(mime))
            return true;
    }
    return false;
}

QStringList Pasteboard::imageMimeTypes() const
{
    QStringList candidates = ImageCodec::decodableMimeTypes(types());
    const QString png = PasteboardType::preferredMimeType(PasteboardType::png);
    if (candidates.removeAll(png) > 0)
        candidates.prepend(png);
    return candidates;
}

std::optional<QByteArray> Pasteboard::imageData() const
{
    for (const QString& mime : imageMimeTypes()) {
        if (auto bytes = data(mime); bytes && ImageCodec::announcesImage(*bytes))
            return bytes;
    }
    return std::nullopt;
}

std::optional<QImage> Pasteboard::image() const
{
    for (const QString& mime : imageMimeTypes()) {
        if (const auto bytes = data(mime)) {
            if (auto image = ImageCodec::decode(*bytes))
                return image;
        }
    }
    return std::nullopt;
}
