#pragma once

#include "KeyPress.h"
#include "Workflow/TextRange.h"

#include <chrono>
#include <functional>
#include <optional>

class ContentView;
class ContentViewModel;
class QWidget;

// The keyboard model of a main view: the panel's own key handler, which answers each key press
// that reaches its window before the focused widget does, and the application-wide key monitor of
// the history panel, which sees every key press of the program first. Both answer at once and
// leave the work to the next turn where the workflow needs the key event to have finished.
class ContentViewKeyboard {
public:
    // Operations the keys start that the side editors and the paste road provide; a key whose
    // operation is unset does nothing.
    struct Operations {
        std::function<bool()> hasUnsavedSidePanelChanges;
        std::function<bool()> canSaveSidePanelDraft;
        std::function<bool()> clipboardEditorDraftMatchesOtherItem;
        std::function<void()> commitSidePanel;
        std::function<void()> cancelSidePanel;
        std::function<void()> saveClipboardEditorDraft;
        // Commits the open editor and returns to the detail panel.
        std::function<void()> closeSidePanel;
        std::function<void()> addManualClipboardItem;
        std::function<void(int index)> openNoteEditor;
        std::function<void()> openClipboardEditorForSelection;
        // Inserts a history entry's text, or the selected entries' texts, into the open editor's
        // draft at `range`; the editor's selection afterwards, none when nothing was inserted.
        std::function<std::optional<TextRange>(int index, TextRange range)> insertClipboardItemIntoDraft;
        std::function<std::optional<TextRange>(TextRange range)> insertSelectedItemsIntoDraft;
        std::function<bool()> canPasteSelectionDirectly;
        std::function<void(bool asPlainText)> pasteSelection;
    };

    // Where the keyboard focus is, as far as the monitor cares.
    enum class TextFocus { none, readOnlyText, editableText };

    static constexpr std::chrono::milliseconds commandNumberRepeatWindow { 450 };
    // The prompt pills show the first four suggestions.
    static constexpr int visibleSuggestionCount = 4;

    explicit ContentViewKeyboard(ContentView& view);

    Operations& operations() { return m_operations; }

    // True: the press stops here; false: it goes on to the focused widget.
    bool handleKeyPress(const KeyPress& press);
    // True: the press is consumed; false: it goes on to the panel's handler and the focused widget.
    bool handleMonitoredKeyDown(const KeyPress& press, TextFocus focus);
    static TextFocus textFocusOf(const QWidget* widget);

    bool selectItemForCommandNumber(int number);
    void runItemActionForCommandNumber(int historyIndex);
    bool cyclePromptSuggestion(quint64 timestamp);
    bool applySelectedPromptSuggestion();
    bool handleReturnInHistory(bool optionHeld);
    bool isSidePanelEditorFocused() const;
    void closeSidePanelOrConfirm();
    void commitSidePanelIfPossible();
    void deleteSelectionWithConfirmation();
    void syncSideEditorSelection(bool moveCursorToEnd, std::optional<TextRange> selection);
    bool toggleNoteForSelection();
    bool editSelectionForShortcut();
    void showHistorySearchForShortcut();

    // The composite actions: a view-model operation, then a focus request.
    void addClipboardItemAndFocusPrompt();
    void closeSidePanelAndFocusPrompt();
    void cancelSidePanel();

private:
    bool handleWhileSaveChangesIsUp(const KeyPress& press);
    bool handleCommandN();
    void handleEscape();
    bool handleTab(const KeyPress& press);
    bool handleArrow(const KeyPress& press);
    bool handleReturn(const KeyPress& press);
    bool typeToSearch(const KeyPress& press);
    bool takesTypeToSearch() const;
    bool deletesSelectionFromMonitor(const KeyPress& press, TextFocus focus) const;
    void performAndPost(const std::function<void()>& operation, const QString& notification);
    // Runs `work` on the next turn while the view still exists.
    void later(std::function<void(ContentViewKeyboard&)> work);
    bool answer(const std::function<bool()>& operation) const { return operation && operation(); }

    ContentView& m_view;
    ContentViewModel& m_viewModel;
    Operations m_operations;
};
