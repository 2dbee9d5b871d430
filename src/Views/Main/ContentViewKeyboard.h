#pragma once

#include "KeyPress.h"
#include "PanelKeyNavigation.h"
#include "Workflow/PanelFocus.h"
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
    // Where the keyboard focus is, as far as the monitor cares.
    enum class TextFocus { none, readOnlyText, editableText };

    static constexpr std::chrono::milliseconds commandNumberRepeatWindow { 450 };
    // The prompt pills show the first four suggestions.
    static constexpr int visibleSuggestionCount = 4;

    explicit ContentViewKeyboard(ContentView& view);

    // True: the press stops here; false: it goes on to the focused widget.
    bool handleKeyPress(const KeyPress& press);
    // True: the press is consumed; false: it goes on to the panel's handler and the focused widget.
    bool handleMonitoredKeyDown(const KeyPress& press, TextFocus focus);
    // A text field counts only while it is on screen.
    static TextFocus textFocusOf(const QWidget* widget);
    // The focus widget of the window that has the keyboard, not the focus another window kept.
    static TextFocus activeWindowTextFocus();
    // Tab through the controls, Return on buttons, the history row's menu and page keys.
    PanelKeyNavigation& navigation() { return m_navigation; }

    // `timestamp`: the press's own time in ms, 0 where the event carries none.
    bool selectItemForCommandNumber(int number, quint64 timestamp);
    void runItemActionForCommandNumber(int historyIndex);
    bool cyclePromptSuggestion(quint64 timestamp);
    bool applySelectedPromptSuggestion();
    // Delete on a highlighted pill: its prompt leaves the prompt history, the highlight stays on
    // the pill now in its place (the last one when it was last).
    bool removeHighlightedPromptSuggestion();
    bool handleReturnInHistory(bool optionHeld);
    bool isSidePanelEditorFocused() const;
    void closeSidePanelOrConfirm();
    void commitSidePanelIfPossible();
    void deleteSelectionWithConfirmation();
    bool toggleNoteForSelection();
    bool editSelectionForShortcut();

    // The composite actions: a view-model operation, then a focus request.
    void closeSidePanelAndFocusPrompt();
    void cancelSidePanel();
    void commitSidePanel();

private:
    bool handleCommandN();
    void handleEscape();
    bool handleTab(const KeyPress& press);
    bool handleArrow(const KeyPress& press);
    bool handleReturn(const KeyPress& press);
    bool typeToSearch(const KeyPress& press);
    bool takesTypeToSearch() const;
    bool deletesSelectionFromMonitor(const KeyPress& press, TextFocus focus) const;
    // The view model's operations of the open side editor; none in the detail mode.
    struct SideEditorOperations {
        void (ContentViewModel::*cancel)();
        void (ContentViewModel::*commit)();
        std::optional<TextRange> (ContentViewModel::*insertItem)(int, TextRange);
        std::optional<TextRange> (ContentViewModel::*insertSelectedItems)(TextRange);
    };
    std::optional<SideEditorOperations> openEditor() const;
    // Into the open side editor's draft at its selection; the selection afterwards.
    std::optional<TextRange> insertClipboardItemIntoDraft(int historyIndex);
    std::optional<TextRange> insertSelectedItemsIntoDraft();
    void performAndRequestFocus(const std::function<void()>& operation, PanelFocus::Target target);
    // Runs `work` on the next turn while the view still exists.
    void later(std::function<void(ContentViewKeyboard&)> work);

    ContentView& m_view;
    ContentViewModel& m_viewModel;
    PanelKeyNavigation m_navigation;
};
