/*
 * Moves the focus flags of a panel and counts the focus requests made to its side editors. The
 * count tells a repeated request from an unchanged state: two moves to the note editor leave
 * isNoteFocused true both times, but take noteFocusRequestID from 0 to 1 to 2.
 */
#include "ContentViewState.h"

void ContentViewState::applyFocusMove(FocusTarget target)
{
    isHistoryFocused = target == FocusTarget::historyList;
    isInputFocused = target == FocusTarget::promptInput;
    isNoteFocused = target == FocusTarget::noteEditor;
    isClipboardEditorFocused = target == FocusTarget::clipboardEditor;
    isUpdatedResultFocused = target == FocusTarget::updatedResultEditor;
    switch (target) {
    case FocusTarget::noteEditor:
        ++noteFocusRequestID;
        break;
    case FocusTarget::clipboardEditor:
        ++clipboardEditorFocusRequestID;
        break;
    case FocusTarget::updatedResultEditor:
        ++updatedResultFocusRequestID;
        break;
    case FocusTarget::historyList:
    case FocusTarget::promptInput:
        break;
    }
}

void ContentViewState::forgetCommandNumberShortcut()
{
    // The three fields describe one press, so they are reset together.
    lastCommandNumberShortcutNumber.reset();
    lastCommandNumberShortcutDate = TimePoint::min();
    lastCommandNumberShortcutTimestamp = 0;
}

std::optional<ContentViewState::EditorFocus> ContentViewState::editorFocus(SideEditorDrafts::Mode mode) const
{
    using Mode = SideEditorDrafts::Mode;
    switch (mode) {
    case Mode::note:
        return EditorFocus { isNoteFocused, noteFocusRequestID };
    case Mode::clipboardEditor:
        return EditorFocus { isClipboardEditorFocused, clipboardEditorFocusRequestID };
    case Mode::updatedResult:
        return EditorFocus { isUpdatedResultFocused, updatedResultFocusRequestID };
    case Mode::detail:
        break;
    }
    return std::nullopt;
}

// Records the focus of one editor without requesting it: the other flags and the request counts
// stay as they are, and the detail mode changes nothing.
void ContentViewState::setEditorFocused(SideEditorDrafts::Mode mode, bool focused)
{
    using Mode = SideEditorDrafts::Mode;
    if (mode == Mode::note)
        isNoteFocused = focused;
    else if (mode == Mode::clipboardEditor)
        isClipboardEditorFocused = focused;
    else if (mode == Mode::updatedResult)
        isUpdatedResultFocused = focused;
}
