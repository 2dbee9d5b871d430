/*
 * Maps each side panel mode to its texts, row number and stack page, without touching any widget.
 */
#include "SidePanelPresentation.h"

namespace SidePanelPresentation {

namespace {

// Leaves the number and notice empty for the caller to fill. The keys in brackets repeat
// revertKeyHint() and saveKeyHint(), so they must change together.
Editor texts(const char* title, const char* revert, const char* save)
{
    return { QString::fromUtf8(title), std::nullopt, {}, QString::fromUtf8(revert) + QStringLiteral(" (Esc)"),
             QString::fromUtf8(save) + QStringLiteral(" (Ctrl+Enter)") };
}

} // namespace

Editor editor(Mode mode, std::optional<int> displayNumber, bool removesFormatting)
{
    switch (mode) {
    case Mode::note: {
        Editor note = texts("Note", "Revert note changes", "Save note");
        note.number = displayNumber;
        return note;
    }
    case Mode::clipboardEditor: {
        Editor clipboard = texts("Edit Clipboard", "Revert clipboard changes", "Save clipboard item");
        clipboard.number = displayNumber;
        if (removesFormatting)
            clipboard.notice = QStringLiteral("Saving edits will keep the text but remove formatting.");
        return clipboard;
    }
    case Mode::updatedResult:
        return texts("Edit Updated", "Revert updated result changes", "Save updated result");
    case Mode::detail:
        // The detail mode has no text editor and ends in the empty Editor below. With no default
        // case, the compiler can warn about a mode that is not handled.
        break;
    }
    return {};
}

std::optional<int> numberedIndex(Mode mode, std::optional<int> noteIndex, std::optional<int> clipboardEditorIndex)
{
    switch (mode) {
    case Mode::note:
        return noteIndex;
    case Mode::clipboardEditor:
        return clipboardEditorIndex;
    case Mode::updatedResult:
    case Mode::detail:
        break;
    }
    return std::nullopt;
}

// The enum's value is the page index, so reordering Mode also means reordering the stack's pages.
int page(Mode mode) { return int(mode); }

QString revertKeyHint() { return QStringLiteral("Esc"); }
QString saveKeyHint() { return QStringLiteral("Ctrl+Enter"); }
double saveFillOpacity(bool canSave) { return canSave ? 1.0 : 0.45; }

} // namespace SidePanelPresentation
