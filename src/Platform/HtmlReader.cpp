/*
 * HTML bytes whose encoding is uncertain become attributed text. Each attempt decodes strictly,
 * then passes through import(), which turns away what does not look like markup or yields no text;
 * an empty result sends render() on to its next attempt.
 */
#include "HtmlReader.h"

#include <QStringDecoder>
#include <QTextDocument>
#include <QVariant>

namespace {

// A document that never loads images, style sheets or other resources: neither files nor the
// network are touched.
class ResourceFreeDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// A zero character is taken as a sign of the wrong encoding: "<" in UTF-16 is the bytes 3C 00,
// which UTF-8 would accept as "<" and a NUL.
std::optional<QString> checked(QStringDecoder& decoder, const QByteArray& data)
{
    QString text = decoder.decode(data);
    if (decoder.hasError() || text.contains(QChar(u'\0')))
        return std::nullopt;
    return text;
}

QStringConverter::Encoding converterEncoding(HtmlReader::Encoding encoding)
{
    switch (encoding) {
    case HtmlReader::Encoding::utf8:
        return QStringConverter::Utf8;
    case HtmlReader::Encoding::utf16:
        return QStringConverter::Utf16;
    case HtmlReader::Encoding::utf16LittleEndian:
        return QStringConverter::Utf16LE;
    case HtmlReader::Encoding::utf16BigEndian:
        return QStringConverter::Utf16BE;
    }
    return QStringConverter::Utf8;
}

} // namespace

std::optional<AttributedString> HtmlReader::render(const QByteArray& data)
{
    if (auto text = read(data))
        return text;
    // An encoding is passed over not only when decoding fails but also when import() rejects what
    // it gave.
    for (const Encoding encoding : encodings) {
        if (auto text = read(data, encoding))
            return text;
    }
    // The last resort, for markup with something else in front of it.
    if (const auto repaired = repairedHtml(data))
        return import(*repaired);
    return std::nullopt;
}

std::optional<AttributedString> HtmlReader::read(const QByteArray& data)
{
    // Qt looks for a byte order mark or a charset declared in the markup; an unknown charset gives
    // an invalid decoder.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(data);
    if (!decoder.isValid())
        return std::nullopt;
    const auto html = checked(decoder, data);
    return html ? import(*html) : std::nullopt;
}

std::optional<AttributedString> HtmlReader::read(const QByteArray& data, Encoding encoding)
{
    const auto html = decode(data, encoding);
    return html ? import(*html) : std::nullopt;
}

std::optional<QString> HtmlReader::decode(const QByteArray& data, Encoding encoding)
{
    // UTF-16 units are two bytes, so an odd length cannot be whole.
    if (encoding != Encoding::utf8 && data.size() % 2 != 0)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of leaving it pending for a
    // further call.
    QStringDecoder decoder(converterEncoding(encoding), QStringConverter::Flag::Stateless);
    return checked(decoder, data);
}

std::optional<QString> HtmlReader::repairedHtml(const QByteArray& data)
{
    for (const Encoding encoding : encodings) {
        const auto text = decode(data, encoding);
        if (!text)
            continue;
        // In "xx<html><body>" the markers lie at 2 and 8, so the text is kept from 2. The first
        // encoding that shows a marker wins.
        qsizetype earliest = -1;
        for (const QLatin1StringView marker : { QLatin1StringView("<!doctype"), QLatin1StringView("<html"),
                 QLatin1StringView("<body") }) {
            const qsizetype at = text->indexOf(marker, 0, Qt::CaseInsensitive);
            if (at >= 0 && (earliest < 0 || at < earliest))
                earliest = at;
        }
        if (earliest >= 0)
            return text->mid(earliest);
    }
    return std::nullopt;
}

std::optional<AttributedString> HtmlReader::import(const QString& html)
{
    // This also catches a wrong byte order: "<" (U+003C) read the other way round is U+3C00.
    if (!html.trimmed().startsWith(u'<'))
        return std::nullopt;
    ResourceFreeDocument document;
    // Also shuts out an application-wide resource provider, which Qt asks after loadResource().
    document.setResourceProvider([](const QUrl&) { return QVariant(); });
    document.setHtml(html);
    AttributedString text = AttributedString::fromDocument(document);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
