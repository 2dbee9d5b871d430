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
