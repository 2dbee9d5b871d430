#pragma once

#include "Text/AttributedString.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class Pasteboard;
class PasteboardContents;

// The rich flavours that were on the pasteboard beside a text entry's plain string: RTF, flat RTFD
// and HTML. Holds no empty data and at least one flavour. Every operation that reads, renders, joins
// or writes a rich flavour first reads the setting "richTextSupportEnabled"; while it is off, text
// travels as plain strings only. Operations run on the main thread; the value itself may be copied
// anywhere.
class ClipboardRichText {
public:
    // None when all three are absent or empty; empty data is kept as absent.
    static std::optional<ClipboardRichText> create(const std::optional<QByteArray>& rtfData,
        const std::optional<QByteArray>& rtfdData, const std::optional<QByteArray>& htmlData);
    // The most rich-text data a copy may hold; a larger copy keeps its plain text only.
    static constexpr qsizetype maxDataBytes = 64 * 1024 * 1024;
    // The rich flavours on the pasteboard, with their colours frozen, or none (also when together
    // they hold more than `maxDataBytes`).
    static std::optional<ClipboardRichText> create(const PasteboardContents& pasteboard);
    // The same with the given text colour, whatever the setting says: safe on any thread, for
    // contents read off the main one.
    static std::optional<ClipboardRichText> createOnAnyThread(const PasteboardContents& pasteboard, const QColor& textColour);
    // The same flavours as they are on the pasteboard, without reading them: cheap. `normalized`
    // freezes their colours later, on any thread.
    static std::optional<ClipboardRichText> read(const PasteboardContents& pasteboard);
    // The same whatever the setting says: safe on any thread.
    static std::optional<ClipboardRichText> readOnAnyThread(const PasteboardContents& pasteboard);

    const std::optional<QByteArray>& rtfData() const { return m_rtfData; }
    const std::optional<QByteArray>& rtfdData() const { return m_rtfdData; }
    const std::optional<QByteArray>& htmlData() const { return m_htmlData; }

    // Replaces the pasteboard's contents in one write: the plain text, with RTF and the same text as
    // HTML when the rich text renders exactly that text. Returns the pasteboard's answer.
    static bool write(const QString& text, const std::optional<ClipboardRichText>& richText, Pasteboard& pasteboard);

    using Items = std::vector<std::pair<QString, std::optional<ClipboardRichText>>>;
    // Joins entries into one rich text that holds only RTF; none when no entry has rich text.
    static std::optional<ClipboardRichText> combined(const Items& items, const QString& separator);
    // The same whatever the setting says: safe on any thread, for joins made off the main one.
    static std::optional<ClipboardRichText> joined(const Items& items, const QString& separator);

    // The first flavour that renders (RTF, RTFD, HTML; none while rich text is off), else the
    // fallback text when not empty.
    std::optional<AttributedString> attributedString(const QString& fallbackText) const;
    // The first flavour's rendering whose string is `matching` (a rendering that only adds to its
    // end is cut to it), else the plain text when no flavour renders at all; cut to maxLength
    // characters and with font sizes eased towards 12..maxFontSize points.
    std::optional<AttributedString> attributedString(
        const QString& matching, std::optional<qsizetype> maxLength, std::optional<double> maxFontSize) const;
    // The same whatever the setting says: safe on any thread, for renderings made off the main one.
    std::optional<AttributedString> rendered(
        const QString& matching, std::optional<qsizetype> maxLength, std::optional<double> maxFontSize) const;
    // Whether any flavour renders, whatever the setting says: safe on any thread.
    bool renders() const { return firstRendering().has_value(); }
    // A copy whose RTF carries the colours as they look now, in sRGB, and an explicit text colour
    // on every run with a background colour.
    std::optional<ClipboardRichText> normalizedForCurrentAppearance(const std::optional<QString>& text) const;
    // The same with the given text colour, whatever the setting says: safe on any thread, for
    // rich text read while the setting was on.
    std::optional<ClipboardRichText> normalized(const std::optional<QString>& text, const QColor& textColour) const;

    friend bool operator==(const ClipboardRichText&, const ClipboardRichText&) = default;

private:
    enum class Flavour { rtf, rtfd, html };

    ClipboardRichText() = default;
    // The flavour's rendering when it is present and renders.
    std::optional<AttributedString> rendering(Flavour flavour) const;
    // The first flavour that renders, whatever the setting says.
    std::optional<AttributedString> firstRendering() const;
    // The first flavour's rendering whose string is `matching` (see attributedString), whatever
    // the setting says.
    std::optional<AttributedString> renderingMatching(const QString& matching) const;

    std::optional<QByteArray> m_rtfData;
    std::optional<QByteArray> m_rtfdData;
    std::optional<QByteArray> m_htmlData;
};

size_t qHash(const ClipboardRichText& richText, size_t seed = 0);
