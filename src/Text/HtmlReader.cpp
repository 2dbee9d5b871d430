#include "HtmlReader.h"

#include <QStringDecoder>
#include <QTextDocument>
#include <QRegularExpression>
#include <QSet>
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

// The next place of `what` at or after `from`, remembered: a search runs again only once the
// reading has passed the place it found, so a text is searched once for each marker.
class NextMarker {
public:
    NextMarker(const QString& html, QLatin1StringView what)
        : m_html(html)
        , m_what(what)
        , m_at(find(html, what, 0))
    {
    }
    qsizetype at(qsizetype from)
    {
        if (m_at >= 0 && m_at < from)
            m_at = find(m_html, m_what, from);
        return m_at;
    }

private:
    const QString& m_html;
    QLatin1StringView m_what;
    qsizetype m_at;
};

// The HTML as Qt's parser needs it to read like a browser: comments go, since the parser drops the
// white space after one ("a<!-- c --> b" reads "ab"), except in scripts; and struck text written
// as <strike> or <del> (what office suites write) becomes <s>, the one form Qt knows.
QString importable(const QString& html)
{
    QString out;
    out.reserve(html.size());
    NextMarker comments(html, QLatin1StringView("<!--"));
    NextMarker styles(html, QLatin1StringView("<style"));
    NextMarker scripts(html, QLatin1StringView("<script"));
    qsizetype at = 0;
    while (at < html.size()) {
        const qsizetype comment = comments.at(at);
        const qsizetype style = styles.at(at);
        const qsizetype script = scripts.at(at);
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

// What Qt's parser would meet, from the tags alone: how deep the elements nest, how many there are
// and how many of them cost Qt more the more of them came before. A start tag opens an element
// unless it is one of HTML's empty elements or of those the next sibling closes (<p>, <li>, <td>,
// …); an end tag closes one. "<span/>" counts as open: Qt's parser may read it so.
struct TagCensus {
    int deepest = 0;
    qsizetype elements = 0;
    qsizetype costlyElements = 0;
    qsizetype styleSheets = 0;

    bool fitsQtsParser() const
    {
        return deepest <= HtmlReader::maxNestingDepth && elements <= HtmlReader::maxElements
            && costlyElements <= HtmlReader::maxCostlyElements && styleSheets <= HtmlReader::maxStyleSheets;
    }
};

TagCensus census(QStringView html)
{
    static const QSet<QString> notNesting { "area", "base", "br", "col", "colgroup", "dd", "dt", "embed", "hr", "img",
        "input", "li", "link", "meta", "option", "p", "param", "source", "tbody", "td", "tfoot", "th", "thead",
        "tr", "track", "wbr" };
    static const QSet<QString> costly { "base", "body", "col", "colgroup", "head", "html", "img", "li", "link", "style" };
    TagCensus result;
    int depth = 0;
    qsizetype at = html.indexOf(u'<');
    while (at >= 0 && at + 1 < html.size()) {
        const qsizetype end = html.indexOf(u'>', at + 1);
        if (end < 0)
            break;
        const bool closing = html[at + 1] == u'/';
        qsizetype nameEnd = at + (closing ? 2 : 1);
        while (nameEnd < end && html[nameEnd].isLetterOrNumber())
            ++nameEnd;
        const QString name = html.mid(at + (closing ? 2 : 1), nameEnd - at - (closing ? 2 : 1)).toString().toLower();
        if (!name.isEmpty() && !closing) {
            ++result.elements;
            result.costlyElements += costly.contains(name) ? 1 : 0;
            result.styleSheets += name == QLatin1String("style") ? 1 : 0;
        }
        if (!name.isEmpty() && !notNesting.contains(name)) {
            if (closing)
                depth = std::max(depth - 1, 0);
            else
                result.deepest = std::max(result.deepest, ++depth);
        }
        at = html.indexOf(u'<', end + 1);
    }
    return result;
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
    const QString parsed = importable(html);
    // Qt's parser takes far longer than the size grows on deep, huge or crowded documents; the
    // entry then keeps its plain text, as it does for rich text above 64 MB.
    if (parsed.size() > maxParsedCharacters || !census(parsed).fitsQtsParser())
        return std::nullopt;
    ResourceFreeDocument document;
    // Also shuts out an application-wide resource provider, which Qt asks after loadResource().
    document.setResourceProvider([](const QUrl&) { return QVariant(); });
    document.setHtml(parsed);
    AttributedString text = AttributedString::fromDocument(document, AttributedString::Layout::asHtmlShowsIt);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
