/*
 * Builds the typed reads on top of the two primitives a subclass supplies, types and data. Text
 * and type lookups walk the MIME types PasteboardType lists for a type, in that order, while image
 * reads walk the order set by imageMimeTypes. image decodes on the spot; imageDataReader returns a
 * function that picks the flavour when it is run.
 */
#include "PasteboardContents.h"

#include "ImageCodec.h"
#include "PasteboardType.h"

#include <vector>

std::optional<QString> PasteboardContents::string(const QString& type) const
{
    for (const QString& mime : PasteboardType::mimeTypes(type)) {
        // The first MIME type with data settles the result; later ones are not tried, whatever the
        // decoding gives.
        if (const auto bytes = data(mime))
            return PasteboardType::decodeString(mime, *bytes);
    }
    return std::nullopt;
}

bool PasteboardContents::hasType(const QString& type) const { return presentMimeType(type).has_value(); }

std::optional<QString> PasteboardContents::presentMimeType(const QString& type) const
{
    const QStringList present = types();
    for (const QString& mime : PasteboardType::mimeTypes(type)) {
        if (present.contains(mime))
            return mime;
    }
    return std::nullopt;
}

QStringList PasteboardContents::imageMimeTypes() const
{
    QStringList candidates = ImageCodec::decodableMimeTypes(types());
    const QString png = PasteboardType::preferredMimeType(PasteboardType::png);
    // Moves PNG to the front only if it was there, keeping the rest in order: JPEG, PNG, BMP
    // becomes PNG, JPEG, BMP.
    if (candidates.removeAll(png) > 0)
        candidates.prepend(png);
    return candidates;
}

PasteboardContents::DataReader PasteboardContents::dataReader(const QString& type) const
{
    auto bytes = data(type);
    if (!bytes)
        return {};
    return [bytes = std::move(*bytes)]() -> std::optional<QByteArray> { return bytes; };
}

PasteboardContents::DataReader PasteboardContents::imageDataReader() const
{
    // The readers are collected now and moved into the returned function, which therefore does not
    // refer to this object itself.
    std::vector<DataReader> readers;
    for (const QString& mime : imageMimeTypes()) {
        if (auto reader = dataReader(mime))
            readers.push_back(std::move(reader));
    }
    if (readers.empty())
        return {};
    return [readers = std::move(readers)]() -> std::optional<QByteArray> {
        std::optional<QByteArray> refused;
        for (const DataReader& read : readers) {
            auto bytes = read();
            if (bytes && ImageCodec::announcesImage(*bytes))
                return bytes;
            // Only the first rejected data is kept. If PNG cannot be read, JPEG has a bad header
            // and BMP a good one, BMP is returned; without BMP, the JPEG bytes are.
            if (bytes && !refused)
                refused = std::move(bytes);
        }
        return refused;
    };
}

std::optional<QImage> PasteboardContents::image() const
{
    for (const QString& mime : imageMimeTypes()) {
        if (const auto bytes = data(mime)) {
            // Unlike in string, a flavour that fails to decode does not end the search.
            if (auto image = ImageCodec::decode(*bytes))
                return image;
        }
    }
    return std::nullopt;
}

QList<PasteboardItem> PasteboardContents::singleItemOfTypes() const
{
    PasteboardItem item;
    for (const QString& format : types()) {
        if (const auto bytes = data(format))
            item.setData(format, *bytes);
    }
    // Nothing readable gives an empty list rather than a list holding one empty item.
    if (item.isEmpty())
        return {};
    return { item };
}
