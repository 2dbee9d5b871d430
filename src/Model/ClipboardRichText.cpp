/*
 * Turns the RTF, flat RTFD and HTML of a copy into formatted text, and formatted text back into
 * RTF. Reading only collects the raw data; normalising renders it, fixes its colours and puts the
 * result in the RTF slot, which is the flavour tried first from then on. A rendering requested for
 * a given string passes through one matching step, so that rich text never stands in for a plain
 * string that reads differently. Several entry points check the setting and then call a twin that
 * doesn't, which takes the text colour as an argument where it needs one.
 */
#include "ClipboardRichText.h"

#include "AppSettingsStore.h"
#include "Text/FlatRtfd.h"
#include "Text/Graphemes.h"
#include "Text/HtmlReader.h"
#include "Platform/Logging.h"
#include "Platform/Pasteboard.h"
#include "Platform/PasteboardType.h"
#include "Text/RtfReader.h"

#include <QGuiApplication>
#include <QPalette>
#include <cmath>
#include <initializer_list>

namespace {

// Asked anew on each call, so a change of the setting takes effect with the next operation.
bool richTextEnabled()
{
    return AppSettingsStore::shared().richTextSupportEnabled();
}

// Folds empty data into absent, so that the rest of the class has to test for presence only.
std::optional<QByteArray> nonEmpty(const std::optional<QByteArray>& data)
{
    return data && !data->isEmpty() ? data : std::nullopt;
}

// The order of the types is the order of preference. A type that is present but empty doesn't end
// the search: an empty first type still lets the next one supply the data.
std::optional<QByteArray> firstData(const PasteboardContents& pasteboard, std::initializer_list<QLatin1String> types)
{
    for (const QLatin1String type : types) {
        if (auto data = nonEmpty(pasteboard.data(type)))
            return data;
    }
    return std::nullopt;
}

// The first `count` characters of the text.
AttributedString firstCharacters(const AttributedString& text, qsizetype count)
{
    // The count is in graphemes, while substring takes a length in QString units; the size of the
    // prefix converts between them, so that a character of several units is not split.
    return text.substring(0, Graphemes::prefix(text.string(), count).size());
}

// Raises small sizes to 12, keeps 12 to 16 as they are and lets larger ones grow by 8 points per
// doubling up to the maximum. With a maximum of 28, 10 becomes 12, 32 becomes 24, and 64 would
// become 32 but is held at 28.
double easedFontSize(double size, double maxFontSize)
{
    if (size <= 16)
        return std::max(size, 12.0);
    // The outer bound of 12 is applied last, so it wins over a maximum below 12.
    return std::max(12.0, std::min(16 + 8 * std::log2(size / 16), maxFontSize));
}

QTextCharFormat withEasedFontSize(QTextCharFormat format, double maxFontSize)
{
    const auto size = AttributedString::pointSize(format);
    // A run without a size of its own stays without one.
    if (!size)
        return format;
    const double target = easedFontSize(*size, maxFontSize);
    // Differences of a tenth of a point or less leave the format untouched.
    if (std::abs(target - *size) > 0.1)
        AttributedString::setPointSize(format, target);
    return format;
}

// A colour as it looks now, in sRGB; none when it has no such value.
std::optional<QColor> resolved(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    if (!rgb.isValid())
        return std::nullopt;
    return QColor::fromRgbF(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

// Makes a run's colours independent of later palette changes. A run with neither colour is left
// alone, so it can still follow the text colour of the place where it is shown.
QTextCharFormat withFrozenColours(QTextCharFormat format, const QColor& textColour)
{
    const auto foreground = AttributedString::foreground(format);
    const auto background = AttributedString::background(format);
    if (const auto colour = foreground ? resolved(*foreground) : std::nullopt) {
        // A run with a background but no usable foreground gets the given text colour. Otherwise
        // its text could take a later default colour, such as white, on a background that was
        // fixed as a light one.
        format.setForeground(*colour);
    } else if (background) {
        if (const auto colour = resolved(textColour))
            format.setForeground(*colour);
    }
    if (const auto colour = background ? resolved(*background) : std::nullopt)
        format.setBackground(*colour);
    return format;
}

// The rendering itself when its string is the text, its beginning when it only adds to the end
// of the text, else none.
std::optional<AttributedString> matchedTo(const AttributedString& rendering, const QString& text)
{
    if (rendering.isEmpty())
        return std::nullopt;
    // Equal strings return the whole rendering, which spares the cut below.
    if (Graphemes::equivalent(rendering.string(), text))
        return rendering;
    if (!Graphemes::startsWithEquivalent(rendering.string(), text))
        return std::nullopt;
    // For the text "Hello" and a rendering "Hello\n", the count is 5 and the cut drops the line
    // break. The result is compared once more, because the count comes from one string and the cut
    // is made in the other.
    AttributedString cut = firstCharacters(rendering, Graphemes::count(text));
    return Graphemes::equivalent(cut.string(), text) ? std::optional(cut) : std::nullopt;
}

// The rendering of a text entry's rich flavours whose string is its plain text (attributedString
// makes sure of that); none while rich text is off.
std::optional<AttributedString> matchingRendering(const QString& text, const std::optional<ClipboardRichText>& richText)
{
    return richText ? richText->attributedString(text, std::nullopt, std::nullopt) : std::nullopt;
}

// Gives a value with RTF alone, or none when the text yields no RTF or empty RTF, since create
// treats empty data as absent.
std::optional<ClipboardRichText> rtfOnly(const AttributedString& text)
{
    const auto rtf = text.rtfData();
    return rtf ? ClipboardRichText::create(rtf, std::nullopt, std::nullopt) : std::nullopt;
}

} // namespace

// The other functions here build their values through this one, which keeps the rule that a value
// holds at least one flavour and no empty data.
std::optional<ClipboardRichText> ClipboardRichText::create(const std::optional<QByteArray>& rtfData,
    const std::optional<QByteArray>& rtfdData, const std::optional<QByteArray>& htmlData)
{
    ClipboardRichText richText;
    richText.m_rtfData = nonEmpty(rtfData);
    richText.m_rtfdData = nonEmpty(rtfdData);
    richText.m_htmlData = nonEmpty(htmlData);
    if (!richText.m_rtfData && !richText.m_rtfdData && !richText.m_htmlData)
        return std::nullopt;
    return richText;
}

std::optional<ClipboardRichText> ClipboardRichText::read(const PasteboardContents& pasteboard)
{
    return richTextEnabled() ? readOnAnyThread(pasteboard) : std::nullopt;
}

std::optional<ClipboardRichText> ClipboardRichText::readOnAnyThread(const PasteboardContents& pasteboard)
{
    const auto rich = create(firstData(pasteboard, { PasteboardType::rtf, PasteboardType::legacyRTF }),
        firstData(pasteboard, { PasteboardType::rtfd, PasteboardType::legacyRTFD }),
        firstData(pasteboard,
            { PasteboardType::html, PasteboardType::legacyHTML, PasteboardType::windowsHTML }));
    if (!rich)
        return std::nullopt;
    // The limit applies to the sum of the three flavours, so three that would each fit can still
    // be refused together. A sum of exactly maxDataBytes is kept.
    const qsizetype bytes = rich->m_rtfData.value_or(QByteArray()).size() + rich->m_rtfdData.value_or(QByteArray()).size()
        + rich->m_htmlData.value_or(QByteArray()).size();
    if (bytes > maxDataBytes) {
        qCInfo(lcModel).noquote() << QStringLiteral("A copy's rich text was not kept, only its plain text: it has %1 bytes, more than the limit of %2 bytes (64 MiB).")
                                         .arg(bytes)
                                         .arg(maxDataBytes);
        return std::nullopt;
    }
    return rich;
}

std::optional<ClipboardRichText> ClipboardRichText::create(const PasteboardContents& pasteboard)
{
    // The palette is read here, on the caller's thread, and handed on as a plain colour, so that
    // the twin needs no access to the application object.
    return richTextEnabled() ? createOnAnyThread(pasteboard, QGuiApplication::palette().color(QPalette::Text)) : std::nullopt;
}

std::optional<ClipboardRichText> ClipboardRichText::createOnAnyThread(const PasteboardContents& pasteboard, const QColor& textColour)
{
    const auto rich = readOnAnyThread(pasteboard);
    if (!rich)
        return std::nullopt;
    // When no flavour can be matched to the plain string, the raw flavours are kept with their
    // colours as they were.
    if (auto normalized = rich->normalized(pasteboard.string(PasteboardType::string), textColour))
        return normalized;
    return rich;
}

bool ClipboardRichText::write(const QString& text, const std::optional<ClipboardRichText>& richText, Pasteboard& pasteboard)
{
    PasteboardItem item;
    item.setString(PasteboardType::string, text);
    if (const auto rendering = matchingRendering(text, richText)) {
        // HTML is added only together with RTF; when no RTF can be made, the item carries the
        // plain text alone.
        if (const auto rtf = rendering->rtfData()) {
            item.setData(PasteboardType::rtf, *rtf);
            // Most Linux programs paste rich text from HTML only.
            item.setData(PasteboardType::html, rendering->htmlData());
        }
    }
    return pasteboard.writeItem(item);
}

std::optional<ClipboardRichText> ClipboardRichText::combined(const Items& items, const QString& separator)
{
    return richTextEnabled() ? joined(items, separator) : std::nullopt;
}

std::optional<ClipboardRichText> ClipboardRichText::joined(const Items& items, const QString& separator)
{
    const bool anyRich = std::any_of(items.begin(), items.end(), [](const auto& item) { return item.second.has_value(); });
    if (!anyRich)
        return std::nullopt;
    // Calls rendered rather than attributedString, so that the setting plays no part in a join
    // made off the main thread.
    const auto renderingOf = [](const QString& text, const std::optional<ClipboardRichText>& richText) {
        return richText ? richText->rendered(text, std::nullopt, std::nullopt) : std::nullopt;
    };
    // A single entry needs no separator. Without a matching rendering it gives none, whereas in a
    // longer list such an entry goes in as plain text.
    if (items.size() == 1) {
        const auto rendering = renderingOf(items.front().first, items.front().second);
        return rendering ? rtfOnly(*rendering) : std::nullopt;
    }
    AttributedString all;
    for (size_t i = 0; i < items.size(); ++i) {
        // The separator goes between entries even when one of them is empty: "a", "" and "b"
        // joined with "-" read "a--b".
        if (i > 0)
            all.append(separator);
        const auto& [text, richText] = items[i];
        if (const auto rendering = renderingOf(text, richText))
            all.append(*rendering);
        else
            all.append(text);
    }
    return all.isEmpty() ? std::nullopt : rtfOnly(all);
}

std::optional<AttributedString> ClipboardRichText::rendering(Flavour flavour) const
{
    switch (flavour) {
    case Flavour::rtf:
        return m_rtfData ? RtfReader::read(*m_rtfData) : std::nullopt;
    case Flavour::rtfd: {
        // Flat RTFD is a container, so its RTF part is taken out first and then read like the
        // plain RTF flavour.
        const auto rtf = m_rtfdData ? FlatRtfd::rtfData(*m_rtfdData) : std::nullopt;
        return rtf ? RtfReader::read(*rtf) : std::nullopt;
    }
    case Flavour::html:
        return m_htmlData ? HtmlReader::render(*m_htmlData) : std::nullopt;
    }
    return std::nullopt;
}

// Doesn't compare the result with any string; renderingMatching does that.
std::optional<AttributedString> ClipboardRichText::firstRendering() const
{
    for (const Flavour flavour : { Flavour::rtf, Flavour::rtfd, Flavour::html }) {
        if (auto text = rendering(flavour))
            return text;
    }
    return std::nullopt;
}

std::optional<AttributedString> ClipboardRichText::attributedString(const QString& fallbackText) const
{
    if (richTextEnabled()) {
        if (auto text = firstRendering())
            return text;
    }
    if (!fallbackText.isEmpty())
        return AttributedString(fallbackText);
    return std::nullopt;
}

std::optional<AttributedString> ClipboardRichText::renderingMatching(const QString& matching) const
{
    // Each flavour in turn: office suites' RTF and HTML of one copy don't always read alike.
    std::optional<AttributedString> rendering;
    // Tells "nothing could be rendered" from "something rendered but reads differently". Only the
    // first case may fall back to plain text below.
    bool anyRendered = false;
    for (const Flavour flavour : { Flavour::rtf, Flavour::rtfd, Flavour::html }) {
        const auto candidate = this->rendering(flavour);
        anyRendered = anyRendered || candidate.has_value();
        // The assignment inside the condition resets the result for each flavour, so a mismatch
        // leaves none behind when the loop ends.
        if ((rendering = candidate ? matchedTo(*candidate, matching) : std::nullopt))
            break;
    }
    if (!rendering && !anyRendered)
        rendering = matchedTo(AttributedString(matching), matching);
    return rendering;
}

std::optional<AttributedString> ClipboardRichText::attributedString(
    const QString& matching, std::optional<qsizetype> maxLength, std::optional<double> maxFontSize) const
{
    return richTextEnabled() ? rendered(matching, maxLength, maxFontSize) : std::nullopt;
}

std::optional<AttributedString> ClipboardRichText::rendered(
    const QString& matching, std::optional<qsizetype> maxLength, std::optional<double> maxFontSize) const
{
    if (matching.isEmpty())
        return std::nullopt;
    std::optional<AttributedString> rendering = renderingMatching(matching);
    if (!rendering)
        return std::nullopt;
    // A negative length means no limit, and a length of 0 ends in none because the cut is empty.
    // The length is compared with the matched rendering, after any surplus at its end has been
    // dropped.
    if (maxLength && *maxLength >= 0 && *maxLength < Graphemes::count(rendering->string())) {
        rendering = firstCharacters(*rendering, *maxLength);
        if (rendering->isEmpty())
            return std::nullopt;
    }
    if (maxFontSize && *maxFontSize > 0) {
        const double maximum = *maxFontSize;
        rendering = rendering->withFormats([maximum](const QTextCharFormat& f) { return withEasedFontSize(f, maximum); });
    }
    return rendering;
}

std::optional<ClipboardRichText> ClipboardRichText::normalizedForCurrentAppearance(const std::optional<QString>& text) const
{
    if (!richTextEnabled())
        return std::nullopt;
    return normalized(text, QGuiApplication::palette().color(QPalette::Text));
}

std::optional<ClipboardRichText> ClipboardRichText::normalized(const std::optional<QString>& text, const QColor& textColour) const
{
    QString target = text.value_or(QString());
    // An absent text lets the first rendering set the string to match, while a text that is
    // present but empty gives none.
    if (!text) {
        if (const auto rendering = firstRendering())
            target = rendering->string();
    }
    if (target.isEmpty())
        return std::nullopt;
    const auto rendering = renderingMatching(target);
    if (!rendering)
        return std::nullopt;
    const AttributedString frozen
        = rendering->withFormats([&textColour](const QTextCharFormat& f) { return withFrozenColours(f, textColour); });
    const auto rtf = frozen.rtfData();
    if (!rtf)
        return std::nullopt;
    // Only the RTF is replaced, even when the rendering came from RTFD or HTML; the other two keep
    // their original bytes and colours.
    return create(rtf, m_rtfdData, m_htmlData);
}

size_t qHash(const ClipboardRichText& richText, size_t seed)
{
    // A marker of 1 or 0 goes in for each flavour in a fixed order, so that the same bytes held as
    // RTF or as HTML feed the hash differently.
    for (const auto* field : { &richText.rtfData(), &richText.rtfdData(), &richText.htmlData() })
        seed = *field ? qHashMulti(seed, 1, **field) : qHashMulti(seed, 0);
    return seed;
}
