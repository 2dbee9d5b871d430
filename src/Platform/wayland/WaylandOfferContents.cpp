/*
 * Translates between the names a clipboard's owner offers and the MIME types callers ask for.
 * mimeTypes() folds the text names into one, and offeredData() goes back from that one to a name
 * really offered and reads it. Reads happen inside const methods, which fill the mutable m_cache.
 */
#include "WaylandOfferContents.h"

#include "WaylandPasteboard.h"

namespace {

// What X11 programs offer through the compatibility server: Latin-1 text.
bool isLatin1Target(const QString& mime)
{
    return mime == QLatin1String("STRING") || mime == QLatin1String("TEXT");
}

QString mimeForOffered(const QString& offered)
{
    return WaylandPasteboard::textMimeTypes().contains(offered) || isLatin1Target(offered) ? QStringLiteral("text/plain")
                                                                                           : offered;
}

} // namespace

WaylandOfferContents::WaylandOfferContents(QStringList offered, WaylandDataControl::Reader reader)
    : m_offered(std::move(offered))
    , m_reader(std::move(reader))
{
}

QStringList WaylandOfferContents::mimeTypes(const QStringList& offered)
{
    // Keeps the order of first appearance: UTF8_STRING, image/png, STRING becomes text/plain,
    // image/png.
    QStringList result;
    for (const QString& type : offered) {
        const QString mime = mimeForOffered(type);
        if (!mime.startsWith(QLatin1String("application/x-qt-")) && !result.contains(mime))
            result << mime;
    }
    return result;
}

std::optional<QByteArray> WaylandOfferContents::data(const QString& type) const
{
    const auto mime = presentMimeType(type);
    return mime ? offeredData(*mime) : std::nullopt;
}

std::optional<QByteArray> WaylandOfferContents::offeredData(const QString& mime) const
{
    // The UTF-8 names come before the Latin-1 ones, so text beyond Latin-1 survives where both are
    // offered.
    QStringList candidates = mime == QLatin1String("text/plain") ? WaylandPasteboard::textMimeTypes() : QStringList { mime };
    if (mime == QLatin1String("text/plain"))
        candidates << QStringLiteral("STRING") << QStringLiteral("TEXT");
    for (const QString& target : candidates) {
        if (!m_offered.contains(target))
            continue;
        // A failed read is stored too, as an empty optional, so its wait is not repeated.
        if (!m_cache.contains(target))
            m_cache.insert(target, m_reader(target));
        const auto& bytes = m_cache.value(target);
        if (bytes && isLatin1Target(target))
            return QString::fromLatin1(*bytes).toUtf8();
        // The first offered name decides, even when its read failed.
        return bytes;
    }
    return std::nullopt;
}

PasteboardContents::DataReader WaylandOfferContents::dataReader(const QString& type) const
{
    if (!hasType(type))
        return {};
    // Captures a copy, so the reader can outlive this object; what it reads goes into the copy's
    // cache.
    return [contents = *this, type] { return contents.data(type); };
}
