#pragma once

#include "Model/ClipboardItem.h"

#include <QString>
#include <optional>
#include <utility>
#include <vector>

// What the original-and-updated view shows, worked out from its members: the layout, the texts
// and enabled states of its buttons, the truncation notices and the rich text of its input.
namespace OriginalUpdatedPresentation {

enum class Layout { Text, Image };

// Most characters of an original shown, and of every text preview of the image layout.
inline constexpr qint64 originalDisplayCharacterLimit = 100000;

// The image layout as soon as one selected item is an image.
Layout layout(const std::vector<ClipboardItem>& items);
// An image together with anything else: another item or a grabbed text.
bool isMixedSelection(const std::vector<ClipboardItem>& items, const QString& grabbedText);

QString noteTooltip(bool isActive, bool hasNote, bool isEnabled);
QString editOriginalTooltip();
bool isCopyOriginalEnabled(bool canClearOriginal, bool isMixed);
QString copyOriginalTooltip(bool isMixed);

// The notice under a text preview cut to the display limit; none when the text fits.
std::optional<QString> truncationNotice(const QString& text);
bool isCopyRecognizedTextEnabled(const QString& recognizedText);

// The grabbed text (when not empty) with its rich text, then every text item with its own, in
// selection order: joined by a blank line they give the original text.
ClipboardRichText::Items richTextItems(
    const QString& grabbedText, const std::optional<ClipboardRichText>& grabbedRichText,
    const std::vector<ClipboardItem>& items);
QString richTextSeparator();

} // namespace OriginalUpdatedPresentation
