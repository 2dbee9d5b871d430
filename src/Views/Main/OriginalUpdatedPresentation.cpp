/*
 * Derives display decisions from the selected items, the grabbed text and a few flags, without
 * keeping state. layout() is the base: isMixedSelection builds on it, and its result is what the
 * copy button's state and tooltip expect as isMixed. richTextItems and richTextSeparator supply
 * the input for joining rich texts.
 */
#include "OriginalUpdatedPresentation.h"

#include "Model/Plurals.h"
#include "Views/Components/CharacterDifference.h"

#include <algorithm>

namespace OriginalUpdatedPresentation {

Layout layout(const std::vector<ClipboardItem>& items)
{
    // An empty selection gives false and so the text layout; a grabbed text has no say here.
    const bool hasImage = std::any_of(items.begin(), items.end(), [](const ClipboardItem& item) { return item.isImage(); });
    return hasImage ? Layout::Image : Layout::Text;
}

bool isMixedSelection(const std::vector<ClipboardItem>& items, const QString& grabbedText)
{
    // One image alone is not mixed; two images are, and so is one image beside a grabbed text.
    return layout(items) == Layout::Image && (items.size() > 1 || !grabbedText.isEmpty());
}

QString noteTooltip(bool isActive, bool hasNote, bool isEnabled)
{
    // The order sets the priority: an active note says "Save" even if one exists already, and an
    // existing note says "Edit" even while the button is disabled.
    if (isActive)
        return QStringLiteral("Save note (Ctrl+Shift+N)");
    if (hasNote)
        return QStringLiteral("Edit note (Ctrl+Shift+N)");
    if (isEnabled)
        return QStringLiteral("Add note (Ctrl+Shift+N)");
    return QStringLiteral("Select one clipboard item to add a note");
}

QString editOriginalTooltip()
{
    return QStringLiteral("Edit clipboard item (Ctrl+E)");
}

bool isCopyOriginalEnabled(bool canClearOriginal, bool isMixed)
{
    return canClearOriginal && !isMixed;
}

QString copyOriginalTooltip(bool isMixed)
{
    return isMixed ? QStringLiteral("Cannot copy mixed image and text selection") : QStringLiteral("Copy");
}

std::optional<QString> truncationNotice(const QString& text)
{
    if (!CharacterDifference::exceedsCharacterCount(text, originalDisplayCharacterLimit))
        return std::nullopt;
    return Plurals::counted("Truncated to first %Ln char(s) for display", originalDisplayCharacterLimit);
}

bool isCopyRecognizedTextEnabled(const QString& recognizedText)
{
    return !recognizedText.trimmed().isEmpty();
}

ClipboardRichText::Items richTextItems(
    const QString& grabbedText, const std::optional<ClipboardRichText>& grabbedRichText,
    const std::vector<ClipboardItem>& items)
{
    // Images add no entry. A text without rich text stays in with an empty second part, so it
    // keeps its place in the join.
    ClipboardRichText::Items result;
    if (!grabbedText.isEmpty())
        result.emplace_back(grabbedText, grabbedRichText);
    for (const ClipboardItem& item : items) {
        if (item.isText())
            result.emplace_back(item.text(), item.richText());
    }
    return result;
}

QString richTextSeparator()
{
    return QStringLiteral("\n\n");
}

} // namespace OriginalUpdatedPresentation
