#include "HtmlReader.h"

#include <QStringDecoder>
#include <QTextDocument>
#include <QRegularExpression>
#include <QVariant>
#include <algorithm>

namespace {

// A document that never loads images, style sheets or other resources: neither files nor the
// network are touched.
class ResourceFreeDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

std::optional<QString> checked(QStringDecoder& decoder, const QByteArray& data)
{
    QString text = decoder.decode(data);
    // Office suites end their clipboard HTML with a NUL.
    while (text.endsWith(QChar(u'\0')))
        text.chop(1);
    if (decoder.hasError() || text.contains(QChar(u'\0')))
        return std::nullopt;
    return text;
}

qsizetype find(const QString& html, QLatin1StringView what, qsizetype from)
{
    return html.indexOf(what, from, Qt::CaseInsensitive);
}

// A style sheet's own "<!--" and "-->" are only there for old browsers; CSS ignores them, Qt's
// parser does not.
QString styleSheetWithoutCommentMarkers(QStringView css)
{
    return css.toString().remove(QLatin1StringView("<!--")).remove(QLatin1StringView("-->"));
}

// The HTML as Qt's parser needs it to read like a browser: comments go, since the parser drops the
// white space after one ("a<!-- c --> b" reads "ab"), except in scripts; and struck text written
// as <strike> or <del> (what office suites write) becomes <s>, the one form Qt knows.
QString importable(const QString& html)
{
    QString out;
    out.reserve(html.size());
    qsizetype at = 0;
    while (at < html.size()) {
        const qsizetype comment = find(html, QLatin1StringView("<!--"), at);
        const qsizetype style = find(html, QLatin1StringView("<style"), at);
        const qsizetype script = find(html, QLatin1StringView("<script"), at);
        const qsizetype element = style < 0 ? script : script < 0 ? style : std::min(style, script);
        if (element >= 0 && (comment < 0 || element < comment)) {
            const qsizetype close = find(html, element == style ? QLatin1StringView("</style") : QLatin1StringView("</script"), element);
            // Past the closing tag's "<", so the element is not found again.
            const qsizetype end = close < 0 ? html.size() : close + 1;
            out += QStringView(html).mid(at, element - at);
            const QStringView body = QStringView(html).mid(element, end - element);
            out += element == style ? styleSheetWithoutCommentMarkers(body) : body.toString();
            at = end;
            continue;
        }
        if (comment < 0) {
            out += QStringView(html).mid(at);
            break;
        }
        out += QStringView(html).mid(at, comment - at);
        const qsizetype close = html.indexOf(QLatin1StringView("-->"), comment + 4);
        at = close < 0 ? html.size() : close + 3;
    }
    static const QRegularExpression struck(QStringLiteral("<(/?)(?:strike|del)(?=[\\s>/])"),
        QRegularExpression::CaseInsensitiveOption);
    return out.replace(struck, QStringLiteral("<\\1s"));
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
    for (const Encoding encoding : encodings) {
        if (auto text = read(data, encoding))
            return text;
    }
    if (const auto repaired = repairedHtml(data))
        return import(*repaired);
    return std::nullopt;
}

std::optional<AttributedString> HtmlReader::read(const QByteArray& data)
{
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
    if (encoding != Encoding::utf8 && data.size() % 2 != 0)
        return std::nullopt;
    QStringDecoder decoder(converterEncoding(encoding), QStringConverter::Flag::Stateless);
    return checked(decoder, data);
}

std::optional<QString> HtmlReader::repairedHtml(const QByteArray& data)
{
    for (const Encoding encoding : encodings) {
        const auto text = decode(data, encoding);
        if (!text)
            continue;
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
    if (!html.trimmed().startsWith(u'<'))
        return std::nullopt;
    ResourceFreeDocument document;
    // Also shuts out an application-wide resource provider, which Qt asks after loadResource().
    document.setResourceProvider([](const QUrl&) { return QVariant(); });
    document.setHtml(importable(html));
    AttributedString text = AttributedString::fromDocument(document, AttributedString::Layout::asHtmlShowsIt);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
