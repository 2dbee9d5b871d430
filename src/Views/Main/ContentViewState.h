#pragma once

#include "Platform/Clock.h"
#include "Workflow/SideEditorDrafts.h"

#include <QtGlobal>
#include <optional>

// Which field a keyboard-focus move gives the focus to.
enum class FocusTarget { historyList, promptInput, noteEditor, clipboardEditor, updatedResultEditor };

// The per-panel view state of a main view, with its initial values. Each panel keeps its own;
// only the view model and the settings are shared between panels.
struct ContentViewState {
    bool isHistoryFocused = false;
    bool isInputFocused = false;
    bool isImageOriginalUpdatedFocused = false;
    bool isHistorySearchInputFocused = false;
    bool isHistorySearchFieldEditing = false;
    bool isNoteFocused = false;
    bool isClipboardEditorFocused = false;
    bool isUpdatedResultFocused = false;
    int noteFocusRequestID = 0;
    int clipboardEditorFocusRequestID = 0;
    int updatedResultFocusRequestID = 0;
    bool moveTextSideEditorCursorToEndOnFocusRequest = true;
    bool showHistorySearchInput = false;
    std::optional<int> selectedSuggestionIndex;
    std::optional<double> lastPromptSuggestionTabEventTimestamp;
    std::optional<int> lastCommandNumberShortcutNumber;
    TimePoint lastCommandNumberShortcutDate = TimePoint::min();
    quint64 lastCommandNumberShortcutTimestamp = 0;
    std::optional<int> lastDeletedIndex;
    TimePoint suppressClipboardItemDoubleClickUntil = TimePoint::min();
    std::optional<int> pinnedDeleteTooltipIndex;
    bool isCopiedToastVisible = false;
    bool showErrorAlert = false;
    bool showAutoUpdatePrompt = false;
    // The provider popover is up; its lists and switch are the prompt bar's AIProviderPopoverModel.
    bool showAIProviderPopover = false;
    bool isClipboardHistoryScrollbarOverlay = false;

    // One performance of a focus move: clears the other four focus flags, sets the target's
    // and, for a side editor, counts one more focus request.
    void applyFocusMove(FocusTarget target);
    void forgetCommandNumberShortcut();

    struct EditorFocus {
        bool isFocused = false;
        int requestID = 0;
    };
    // The focus of the text side editor that a side panel mode shows; none for the detail mode.
    std::optional<EditorFocus> editorFocus(SideEditorDrafts::Mode mode) const;
    void setEditorFocused(SideEditorDrafts::Mode mode, bool focused);
};
