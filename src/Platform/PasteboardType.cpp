/*
 * Maps pasteboard type names to clipboard MIME types and back through one fixed table, and turns
 * text into the bytes of a MIME type and back again. Names are matched exactly, while MIME types
 * are matched by their base, without parameters or letter case. A type the table lacks passes
 * through as its own MIME type, but gets no name on the way back. No function keeps state between
 * calls.
 */
#include "PasteboardType.h"

#include <QStringDecoder>
#include <array>

namespace PasteboardType {

namespace {

constexpr QLatin1String plainUtf8Mime { "text/plain;charset=utf-8" };
constexpr QLatin1String plainMime { "text/plain" };
constexpr QLatin1String rtfMime { "text/rtf" };
constexpr QLatin1String htmlMime { "text/html" };
constexpr QLatin1String uriListMime { "text/uri-list" };

struct Entry {
    QLatin1String name;
    // Order counts: the first one is what preferredMimeType gives for writing. A row with none, as
    // for rtfd, yields an empty list instead of passing the name through.
    QLatin1String mimes[3]; // empty entries are unused
};

// The first entry of a MIME type decides the name it maps back to.
constexpr std::array<Entry, 12> table { {
    { string, { plainMime, plainUtf8Mime, {} } },
    { plainText, { plainMime, plainUtf8Mime, {} } },
    { rtf, { rtfMime, QLatin1String("application/rtf"), QLatin1String("text/richtext") } },
    { legacyRTF, { rtfMime, QLatin1String("application/rtf"), QLatin1String("text/richtext") } },
    { rtfd, { {}, {}, {} } },
    { legacyRTFD, { {}, {}, {} } },
    { html, { htmlMime, {}, {} } },
    { legacyHTML, { htmlMime, {}, {} } },
    { windowsHTML, { htmlMime, {}, {} } },
    { png, { QLatin1String("image/png"), {}, {} } },
    { tiff, { QLatin1String("image/tiff"), {}, {} } },
    { fileURL, { uriListMime, {}, {} } },
} };

const Entry* entryFor(const QString& type)
{
    for (const Entry& entry : table) {
        if (entry.name == type)
            return &entry;
    }
    return nullptr;
}

// Strips parameters such as "; charset=utf-8" and letter case, for matching.
QString baseMime(const QString& mimeType)
{
    return mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

// Which UTF-16 the bytes are in, judged by a byte-order mark or by a zero byte in the first
// character; nothing when they look like UTF-8.
std::optional<QStringConverter::Encoding> utf16Encoding(const QByteArray& bytes)
{
    if (bytes.size() < 2)
        return std::nullopt;
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    // The generic Utf16 lets the decoder read the byte order from the mark, which it then drops.
    if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF))
        return QStringConverter::Utf16;
    // Without a mark, an ASCII first character gives the order away: '<' is 00 3C in big-endian
    // and 3C 00 in little-endian.
    if (first == 0 && second != 0)
        return QStringConverter::Utf16BE;
    if (first != 0 && second == 0)
        return QStringConverter::Utf16LE;
    return std::nullopt;
}

QString firstUri(const QString& list)
{
    const QStringList lines = list.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString uri = line.trimmed();
        if (!uri.isEmpty() && !uri.startsWith(QLatin1Char('#')))
            return uri;
    }
    return {};
}

} // namespace

QStringList mimeTypes(const QString& type)
{
    const Entry* entry = entryFor(type);
    if (!entry)
        return type.isEmpty() ? QStringList {} : QStringList { type };
    QStringList result;
    for (QLatin1String mime : entry->mimes) {
        if (!mime.isEmpty())
            result << mime;
    }
    return result;
}

QString preferredMimeType(const QString& type)
{
    const QStringList mimes = mimeTypes(type);
    return mimes.isEmpty() ? QString() : mimes.first();
}

std::optional<QString> typeName(const QString& mimeType)
{
    const QString base = baseMime(mimeType);
    for (const Entry& entry : table) {
        for (QLatin1String mime : entry.mimes) {
            // The table's side is reduced as well, since plainUtf8Mime carries a parameter that
            // base has lost.
            if (!mime.isEmpty() && baseMime(mime) == base)
                return QString(entry.name);
        }
    }
    return std::nullopt;
}

QString decodeString(const QString& mimeType, const QByteArray& bytes)
{
    const QString base = baseMime(mimeType);
    if (base == htmlMime) {
        if (const auto encoding = utf16Encoding(bytes)) {
            QStringDecoder decoder(*encoding);
            return decoder(bytes);
        }
    }
    const QString text = QString::fromUtf8(bytes);
    return base == uriListMime ? firstUri(text) : text;
}

QByteArray encodeString(const QString& mimeType, const QString& text)
{
    // URI list lines end in CRLF; firstUri trims it off again when the text is read back.
    if (baseMime(mimeType) == uriListMime)
        return text.toUtf8() + "\r\n";
    return text.toUtf8();
}

bool isPlainTextMimeType(const QString& mimeType)
{
    return baseMime(mimeType) == plainMime;
}

} // namespace PasteboardType
