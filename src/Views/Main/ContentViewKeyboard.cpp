/*
 * Turns key presses into selection moves, searches, suggestion picks and side panel operations.
 * Panel presses and monitored presses enter through two separate handlers, which walk an ordered
 * chain of rules and share the helpers for number keys, notes, editing and deletion; a true result
 * means the press was taken. Flags for focus, search and highlight are read from the view's state
 * and changed through updateState, while content changes go to the view model. Much of that work
 * is posted to a later scheduler turn, so it runs after the key handler has returned and reads
 * again what may have changed. Operations on an open side editor go through a set of member
 * pointers chosen by the panel's current mode.
 */
#include "ContentViewKeyboard.h"

#include "ContentView.h"
#include "PromptSuggestions.h"
#include "History/ClipboardHistorySearchController.h"
#include "Model/PanelEvents.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

using SidePanelMode = ContentViewModel::SidePanelMode;

ContentViewKeyboard::ContentViewKeyboard(ContentView& view)
    : m_view(view)
    , m_viewModel(view.viewModel())
    , m_navigation(view)
{
}

// Classifies a widget by whether typing would change its text. A hidden widget counts as none even
// if it still holds the focus. QTextEdit and QPlainTextEdit are unrelated classes in Qt, so each
// needs its own cast.
ContentViewKeyboard::TextFocus ContentViewKeyboard::textFocusOf(const QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return TextFocus::none;
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget))
        return edit->isReadOnly() ? TextFocus::readOnlyText : TextFocus::editableText;
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return edit->isReadOnly() ? TextFocus::readOnlyText : TextFocus::editableText;
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->isReadOnly() ? TextFocus::readOnlyText : TextFocus::editableText;
    return TextFocus::none;
}

ContentViewKeyboard::TextFocus ContentViewKeyboard::activeWindowTextFocus()
{
    // There is no active window while another application has the keyboard; the null then passes
    // through textFocusOf and comes out as none.
    const QWidget* window = QApplication::activeWindow();
    return textFocusOf(window ? window->focusWidget() : nullptr);
}

// Posts work for a later turn of the main scheduler. The lambda holds a QPointer to the view and
// fetches the keyboard from it when it runs, so work that outlives the view is dropped instead of
// touching a destroyed object.
void ContentViewKeyboard::later(std::function<void(ContentViewKeyboard&)> work)
{
    Platform::mainScheduler().post([view = QPointer(&m_view), work = std::move(work)] {
        if (view)
            work(view->keyboard());
    });
}

// The operation runs before the focus request, because it may be what opens the editor that the
// target names, or closes the one that has the focus.
void ContentViewKeyboard::performAndRequestFocus(const std::function<void()>& operation, PanelFocus::Target target)
{
    operation();
    m_viewModel.panelFocus().request(target);
}

// The panel's key handler: the first rule that applies answers.

bool ContentViewKeyboard::handleKeyPress(const KeyPress& press)
{
    // "Save Changes?" answers Return and Escape through its own key monitor; its dialog owns the rest.
    if (m_viewModel.showTextSideEditorEscapeConfirmation())
        return false;
    // An empty answer lets the press go on to the rules below. An answer of false is still an
    // answer: it ends the chain with the press not taken.
    if (const std::optional<bool> answer = m_navigation.handleFocusedControlKey(press))
        return *answer;
    const ContentViewState& state = m_view.state();
    // These keys keep their panel meaning while the search input has the focus. Any other key
    // stops at the next test, so Ctrl+N or Ctrl+E does not reach its shortcut rule from there.
    const bool navigationKey = press.key == Qt::Key_Escape || press.key == Qt::Key_Up || press.key == Qt::Key_Down
        || press.isReturn();
    // While the field itself is editing, false leaves the letter to it; appending here as well
    // would enter the letter twice. Otherwise the letter is added to the query by hand.
    if (state.isHistorySearchInputFocused && !navigationKey)
        return !state.isHistorySearchFieldEditing && typeToSearch(press);
    // A number press ends the chain whatever comes of it: with no row for the number the result is
    // false, and no later rule sees the press.
    if (const auto number = press.commandNumber())
        return selectItemForCommandNumber(*number, press.timestamp);
    if (press.isCommandShortcut(Qt::Key_N, false))
        return handleCommandN();
    if (press.isCommandShortcut(Qt::Key_N, true))
        return toggleNoteForSelection();
    if (press.isCommandShortcut(Qt::Key_E, false))
        return editSelectionForShortcut();
    if (press.isCommandShortcut(Qt::Key_F, false)) {
        m_view.showHistorySearchForShortcut();
        return true;
    }
    // With nothing to save this rule does not apply, and the press goes on to the Return rule
    // further down.
    if (press.isReturn() && press.has(Qt::ControlModifier) && m_viewModel.sideEditors().isTextEditorOpen()
        && m_viewModel.sideEditors().canSave()) {
        commitSidePanelIfPossible();
        return true;
    }
    // Left alone while a side editor has the focus, so that the press can edit its text. An empty
    // selection or a running request also passes the press on.
    if (press.key == Qt::Key_Backspace && press.has(Qt::ControlModifier) && !isSidePanelEditorFocused()
        && !m_viewModel.requests().isProcessing() && !m_viewModel.selectedClipboardIndicesInOrder().empty()) {
        deleteSelectionWithConfirmation();
        return true;
    }
    if (press.key == Qt::Key_Escape) {
        handleEscape();
        return true;
    }
    if (press.key == Qt::Key_Tab && handleTab(press))
        return true;
    // Comes before arrows, Delete, Return and typing, so none of those is taken from the control
    // while this flag is set. Escape and the shortcuts above still work.
    if (state.isImageOriginalUpdatedFocused)
        return false;
    if (handleArrow(press))
        return true;
    // Plain Delete is taken only when a suggestion is really removed; otherwise the press goes on.
    if (press.key == Qt::Key_Delete && press.modifiers == Qt::NoModifier && removeHighlightedPromptSuggestion())
        return true;
    if (press.isReturn() && handleReturn(press))
        return true;
    return takesTypeToSearch() && typeToSearch(press);
}

bool ContentViewKeyboard::handleCommandN()
{
    // Ctrl+N is refused while a text input has the focus, and in the detail-only view. The checks
    // are made now, at the press, although the entry is added on a later turn.
    const ContentViewState& state = m_view.state();
    if (state.isInputFocused || isSidePanelEditorFocused() || state.isHistorySearchInputFocused
        || m_view.mode() == ContentViewMode::detailOnly)
        return false;
    later([](ContentViewKeyboard& keyboard) { keyboard.m_view.addClipboardItemAndFocusPrompt(); });
    return true;
}

// Takes back one thing per press, the first that applies: the open editor, the highlighted
// suggestion, the search query, the search field, and at last the windows. The query is tested
// before the field, so a press made while there is search text empties that text first. The two
// search steps need the focus in the history; from elsewhere Escape goes straight to hiding the
// windows.
void ContentViewKeyboard::handleEscape()
{
    const ContentViewState& state = m_view.state();
    if (m_viewModel.sideEditors().isTextEditorOpen()) {
        closeSidePanelOrConfirm();
    } else if (state.selectedSuggestionIndex) {
        m_view.updateState([](ContentViewState& state) {
            state.selectedSuggestionIndex.reset();
            state.applyFocusMove(FocusTarget::promptInput);
        });
    } else if (state.isHistoryFocused && !m_viewModel.historySearch().query().isEmpty()) {
        // Emptying the query brings back the selection from before the search.
        later([](ContentViewKeyboard& keyboard) { keyboard.m_viewModel.historySearch().setQuery({}); });
    } else if (state.isHistoryFocused && state.showHistorySearchInput) {
        m_view.updateState([](ContentViewState& state) {
            state.showHistorySearchInput = false;
            state.isHistorySearchInputFocused = false;
            state.isHistorySearchFieldEditing = false;
            state.isHistoryFocused = true;
        });
    } else {
        Q_EMIT PanelEvents::shared().hideMainWindowsRequested();
    }
}

bool ContentViewKeyboard::handleTab(const KeyPress& press)
{
    return m_navigation.handleTab(press);
}

// Up and Down step through the history, with Shift extending the selection, and only when the
// history has the focus and the prompt does not. Left and Right move the suggestion highlight, and
// only once there is one.
bool ContentViewKeyboard::handleArrow(const KeyPress& press)
{
    const ContentViewState& state = m_view.state();
    if (press.key == Qt::Key_Up || press.key == Qt::Key_Down) {
        if (!state.isHistoryFocused || state.isInputFocused)
            return false;
        m_view.moveSelection(press.key == Qt::Key_Down, press.has(Qt::ShiftModifier));
        return true;
    }
    // Counts the suggestions on show, not all that exist, so the highlight cannot wrap onto one
    // that is not displayed.
    const int count = std::min(int(m_viewModel.promptSuggestions().size()), visibleSuggestionCount);
    if ((press.key != Qt::Key_Left && press.key != Qt::Key_Right) || !state.selectedSuggestionIndex || count == 0)
        return false;
    const int index = *state.selectedSuggestionIndex;
    // Wraps at both ends. With three shown, Left from 0 gives 2, and Right from 2 gives (2 + 1) %
    // 3 = 0.
    const int next = press.key == Qt::Key_Left ? (index > 0 ? index - 1 : count - 1) : (index + 1) % count;
    m_view.updateState([next](ContentViewState& state) { state.selectedSuggestionIndex = next; });
    return true;
}

// Alt+Return in the prompt is left to the input. Otherwise a highlighted suggestion wins over the
// history, which is tried only when no suggestion was applied.
bool ContentViewKeyboard::handleReturn(const KeyPress& press)
{
    const bool optionHeld = press.has(Qt::AltModifier);
    if (m_view.state().isInputFocused && optionHeld)
        return false;
    return applySelectedPromptSuggestion() || handleReturnInHistory(optionHeld);
}

// Typing goes to the search when the history has the focus or the search field is showing, unless
// another control has a claim to the keys. With the search input focused, only navigation keys get
// this far, since handleKeyPress has answered the rest, and the last condition keeps those out.
bool ContentViewKeyboard::takesTypeToSearch() const
{
    const ContentViewState& state = m_view.state();
    return (state.isHistoryFocused || state.showHistorySearchInput) && !state.isInputFocused
        && !isSidePanelEditorFocused() && !state.isImageOriginalUpdatedFocused && !state.isHistorySearchInputFocused;
}

bool ContentViewKeyboard::typeToSearch(const KeyPress& press)
{
    const auto character = press.searchCharacter();
    if (!character)
        return false;
    // At once, not on a later turn: a fast typist's next letter may already reach the search
    // field itself, and a deferred append would then land after it.
    m_view.updateState([](ContentViewState& state) {
        state.showHistorySearchInput = true;
        state.isHistoryFocused = true;
        state.isHistorySearchInputFocused = true;
    });
    // The character goes on the end of the query, whatever the cursor position in the field: "ab"
    // and a press of c give "abc".
    m_viewModel.historySearch().setQuery(m_viewModel.historySearch().query() + *character);
    return true;
}

// The history panel's monitor.

bool ContentViewKeyboard::handleMonitoredKeyDown(const KeyPress& press, TextFocus focus)
{
    // Typed right after Ctrl+F, before the window manager has made this panel active: the keys
    // go to the search, not to the prompt of the window that still has them. Any other key ends it.
    if (m_view.searchAwaitsKeyboard()) {
        if (typeToSearch(press))
            return true;
        m_view.endSearchWait();
    }
    if (!m_viewModel.showTextSideEditorEscapeConfirmation()) {
        // Here a number without a matching row does not end the chain, unlike in handleKeyPress;
        // the press goes on to the rules below.
        if (const auto number = press.commandNumber(); number && selectItemForCommandNumber(*number, press.timestamp))
            return true;
        if (press.key == Qt::Key_N && press.isCommandOnly()) {
            // Even read-only text keeps Ctrl+N from adding an entry here.
            if (focus != TextFocus::none)
                return false;
            // Takes two turns: the first checks the view's mode, the second adds the entry and
            // asks for the prompt focus. The mode that counts is therefore the one after the press
            // has been dealt with.
            later([](ContentViewKeyboard& keyboard) {
                if (keyboard.m_view.mode() != ContentViewMode::detailOnly)
                    keyboard.later([](ContentViewKeyboard& again) { again.m_view.addClipboardItemAndFocusPrompt(); });
            });
            return true;
        }
        if (press.key == Qt::Key_N && press.modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
            return toggleNoteForSelection();
        if (press.key == Qt::Key_E && press.isCommandOnly())
            return editSelectionForShortcut();
        if (press.key == Qt::Key_F && press.isCommandOnly()) {
            m_view.showHistorySearchForShortcut();
            return true;
        }
    }
    if (!deletesSelectionFromMonitor(press, focus))
        return false;
    later([](ContentViewKeyboard& keyboard) { keyboard.deleteSelectionWithConfirmation(); });
    return true;
}

// Backspace needs Ctrl, while Delete counts with any modifiers. Editable text keeps both keys for
// itself; read-only text does not, as there is nothing in it to delete.
bool ContentViewKeyboard::deletesSelectionFromMonitor(const KeyPress& press, TextFocus focus) const
{
    const bool deleteKey = (press.key == Qt::Key_Backspace && press.has(Qt::ControlModifier)) || press.key == Qt::Key_Delete;
    return deleteKey && focus != TextFocus::editableText && !m_viewModel.requests().isProcessing()
        && !m_viewModel.selectedClipboardIndicesInOrder().empty();
}

// Actions.

namespace {

// The presses' own times where both carry them: a busy panel handles a quick second press late.
// They count milliseconds in 32 bits on X11 and Wayland, and wrap.
bool isRepeatInTime(const ContentViewState& state, TimePoint now, quint64 timestamp)
{
    const std::chrono::milliseconds window = ContentViewKeyboard::commandNumberRepeatWindow;
    // Subtracting and then cutting to 32 bits survives the wrap: a last press at 4294967290 and a
    // new one at 10 are 16 ms apart. A stamp that lies before the last one gives a huge difference
    // in the same way, so it does not count as a repeat. If either stamp is 0, the times at which
    // the presses were handled are compared instead.
    if (timestamp != 0 && state.lastCommandNumberShortcutTimestamp != 0)
        return quint32(timestamp - state.lastCommandNumberShortcutTimestamp) <= quint32(window.count());
    return now - state.lastCommandNumberShortcutDate <= window;
}

} // namespace

// The first press of a number selects a row; the same number again within the repeat window runs
// the row's action. Both need the row to exist, and a missing row leaves the record of the last
// press untouched.
bool ContentViewKeyboard::selectItemForCommandNumber(int number, quint64 timestamp)
{
    if (number < 1 || number > 9)
        return false;
    // Numbers count back from the end of the visible rows. With 12 rows, 1 gives position 11 and 9
    // gives position 3; with 4 rows, 5 gives -1 and is refused.
    const int position = m_viewModel.historySearch().visibleCount() - number;
    if (position < 0)
        return false;
    // Positions count only the rows the search lets through, so the position has to be turned into
    // an index in the whole history before anything is selected or run.
    const auto index = m_viewModel.historySearch().filter().historyIndex(position, int(m_viewModel.clipboardHistorySnapshot().size()));
    if (!index)
        return false;
    const TimePoint now = Platform::clock().now();
    const ContentViewState& state = m_view.state();
    if (state.lastCommandNumberShortcutNumber == number && isRepeatInTime(state, now, timestamp)) {
        // Dropped before the action runs, so that a third quick press starts a new pair instead of
        // running the action again.
        m_view.updateState([](ContentViewState& state) { state.forgetCommandNumberShortcut(); });
        runItemActionForCommandNumber(*index);
        return true;
    }
    m_view.updateState([number, now, timestamp](ContentViewState& state) {
        state.lastCommandNumberShortcutNumber = number;
        state.lastCommandNumberShortcutDate = now;
        state.lastCommandNumberShortcutTimestamp = timestamp;
    });
    m_viewModel.requestClipboardSelection(*index, false, false);
    return true;
}

// With a text editor open the item goes into its draft, and the paste is not tried even if nothing
// could be inserted. Otherwise the item is pasted, unless the permission modal is up or a request
// is running.
void ContentViewKeyboard::runItemActionForCommandNumber(int historyIndex)
{
    if (m_viewModel.sideEditors().isTextEditorOpen()) {
        if (const auto range = insertClipboardItemIntoDraft(historyIndex))
            m_view.syncSideEditorSelection(false, range);
        return;
    }
    if (!m_viewModel.showPermissionModal() && !m_viewModel.requests().isProcessing())
        m_viewModel.pasteClipboardItem(historyIndex, false);
}

bool ContentViewKeyboard::cyclePromptSuggestion(quint64 timestamp)
{
    // The same press can reach the handler twice; a time stamp of 0 tells nothing.
    const std::optional<double> time = timestamp ? std::optional<double>(double(timestamp)) : std::nullopt;
    // A repeat of the same event is reported as taken without moving the highlight, or one press
    // would skip a suggestion. Testing time first keeps two missing stamps from counting as equal.
    if (time && m_view.state().lastPromptSuggestionTabEventTimestamp == time)
        return true;
    const int count = std::min(int(m_viewModel.promptSuggestions().size()), visibleSuggestionCount);
    if (count == 0)
        return false;
    m_view.updateState([time, count](ContentViewState& state) {
        state.lastPromptSuggestionTabEventTimestamp = time;
        state.selectedSuggestionIndex = PromptSuggestions::nextIndex(state.selectedSuggestionIndex, count);
    });
    return true;
}

bool ContentViewKeyboard::applySelectedPromptSuggestion()
{
    const QStringList& suggestions = m_viewModel.promptSuggestions();
    const auto index = m_view.state().selectedSuggestionIndex;
    if (!index || suggestions.isEmpty())
        return false;
    // The list may have become shorter since the highlight was set, so the index is clamped to
    // what is shown: with two suggestions and an index of 4, last is 1 and the second one is used.
    const int last = std::min(int(suggestions.size()), visibleSuggestionCount) - 1;
    const QString suggestion = suggestions.at(std::clamp(*index, 0, last));
    // The text is captured by value, because the list may be replaced before this runs, and the
    // work itself empties it.
    later([suggestion](ContentViewKeyboard& keyboard) {
        keyboard.m_viewModel.setInputText(suggestion);
        keyboard.m_viewModel.setPromptSuggestions({});
        keyboard.m_view.updateState([](ContentViewState& state) {
            state.selectedSuggestionIndex.reset();
            state.applyFocusMove(FocusTarget::promptInput);
        });
    });
    return true;
}

bool ContentViewKeyboard::removeHighlightedPromptSuggestion()
{
    const auto index = m_view.state().selectedSuggestionIndex;
    const auto suggestion = PromptSuggestions::highlighted(index, m_viewModel.promptSuggestions());
    if (!suggestion || m_viewModel.requests().isProcessing())
        return false;
    m_viewModel.removePromptSuggestion(*suggestion);
    // Counted after the removal, since the next highlight depends on how many suggestions are now
    // shown as well as on the old index.
    const int shown = int(PromptSuggestions::shown(m_viewModel.promptSuggestions()).size());
    m_view.updateState([next = PromptSuggestions::highlightAfterRemoval(*index, shown)](ContentViewState& state) {
        state.selectedSuggestionIndex = next;
    });
    return true;
}

// Acts only in the history-only view, with the prompt unfocused and no request running. An open
// editor that does not have the focus receives the selected items; with no editor open, the
// selection is pasted.
bool ContentViewKeyboard::handleReturnInHistory(bool optionHeld)
{
    if (m_view.mode() != ContentViewMode::historyOnly || m_view.state().isInputFocused || m_viewModel.requests().isProcessing())
        return false;
    if (!isSidePanelEditorFocused() && m_viewModel.sideEditors().isTextEditorOpen()) {
        if (const auto range = insertSelectedItemsIntoDraft())
            m_view.syncSideEditorSelection(false, range);
        // Taken even when nothing was inserted, so that the press does not go on to another rule
        // while an editor is open.
        return true;
    }
    // A side editor that has the focus ends up here, and the false result leaves Return to it.
    if (m_viewModel.showPermissionModal() || m_viewModel.sideEditors().mode() != SidePanelMode::detail)
        return false;
    // Alt makes a difference only when the view model says that the selection can be pasted
    // directly; otherwise the press acts like plain Return.
    m_viewModel.pasteResult(optionHeld && m_viewModel.canPasteSelectionDirectly());
    return true;
}

// The state gives no focus entry for a mode without an editor, which counts as not focused.
bool ContentViewKeyboard::isSidePanelEditorFocused() const
{
    const auto focus = m_view.state().editorFocus(m_viewModel.sideEditors().mode());
    return focus && focus->isFocused;
}

// The choice between asking and closing is made at the press; only the chosen step is posted.
void ContentViewKeyboard::closeSidePanelOrConfirm()
{
    if (m_viewModel.hasUnsavedSidePanelChanges())
        later([](ContentViewKeyboard& keyboard) { keyboard.m_viewModel.setShowTextSideEditorEscapeConfirmation(true); });
    else
        later([](ContentViewKeyboard& keyboard) { keyboard.cancelSidePanel(); });
}

void ContentViewKeyboard::commitSidePanelIfPossible()
{
    // Tested here too, because toggleNoteForSelection calls this without asking whether the draft
    // can be saved.
    if (!m_viewModel.sideEditors().canSave())
        return;
    // Worked out before posting, so the draft is compared as it stood at the press. A clipboard
    // draft equal to another item is saved through saveClipboardEditorDraft instead of the mode's
    // usual commit.
    const bool mergesIntoOtherItem = m_viewModel.sideEditors().mode() == SidePanelMode::clipboardEditor
        && m_viewModel.clipboardEditorDraftMatchesOtherItem();
    later([mergesIntoOtherItem](ContentViewKeyboard& keyboard) {
        if (!mergesIntoOtherItem) {
            keyboard.commitSidePanel();
            return;
        }
        keyboard.performAndRequestFocus([&] { keyboard.m_viewModel.saveClipboardEditorDraft(); },
                                PanelFocus::Target::promptInput);
    });
}

// The mode is looked up when the operation runs. If no editor is open by then nothing is
// cancelled, but the prompt is still asked to take the focus; commitSidePanel works the same way.
void ContentViewKeyboard::cancelSidePanel()
{
    performAndRequestFocus([this] {
        if (const auto editor = openEditor())
            (m_viewModel.*editor->cancel)();
    }, PanelFocus::Target::promptInput);
}

void ContentViewKeyboard::commitSidePanel()
{
    performAndRequestFocus([this] {
        if (const auto editor = openEditor())
            (m_viewModel.*editor->commit)();
    }, PanelFocus::Target::promptInput);
}

// The draft's current selection range tells the view model where to insert. The range that comes
// back is meant to become the editor's new selection; an empty result means that there is none to
// set.
std::optional<TextRange> ContentViewKeyboard::insertClipboardItemIntoDraft(int historyIndex)
{
    const auto editor = openEditor();
    return editor ? (m_viewModel.*editor->insertItem)(historyIndex, m_viewModel.sideEditors().selectionRange()) : std::nullopt;
}

std::optional<TextRange> ContentViewKeyboard::insertSelectedItemsIntoDraft()
{
    const auto editor = openEditor();
    return editor ? (m_viewModel.*editor->insertSelectedItems)(m_viewModel.sideEditors().selectionRange()) : std::nullopt;
}

// Gathers what differs between the editors, so that cancelling, committing and inserting need no
// switch of their own. The pointers are filled in by position: cancel, commit, insert one item,
// insert the selected items. Two swapped pointers of the same type would still compile, so keep
// that order when adding a mode. The detail mode has no editor and gives an empty result.
std::optional<ContentViewKeyboard::SideEditorOperations> ContentViewKeyboard::openEditor() const
{
    using ViewModel = ContentViewModel;
    switch (m_viewModel.sideEditors().mode()) {
    case SidePanelMode::note:
        return SideEditorOperations { &ViewModel::cancelNoteDraft, &ViewModel::commitNoteDraft,
                                      &ViewModel::insertClipboardItemIntoNoteDraft, &ViewModel::insertSelectedItemsIntoNoteDraft };
    case SidePanelMode::clipboardEditor:
        return SideEditorOperations { &ViewModel::cancelClipboardEditorDraft, &ViewModel::commitClipboardEditorDraft,
                                      &ViewModel::insertClipboardItemIntoClipboardEditorDraft,
                                      &ViewModel::insertSelectedItemsIntoClipboardEditorDraft };
    case SidePanelMode::updatedResult:
        return SideEditorOperations { &ViewModel::closeUpdatedResultEditor, &ViewModel::commitUpdatedResultDraft,
                                      &ViewModel::insertClipboardItemIntoUpdatedResultDraft,
                                      &ViewModel::insertSelectedItemsIntoUpdatedResultDraft };
    case SidePanelMode::detail:
        break;
    }
    return std::nullopt;
}

void ContentViewKeyboard::closeSidePanelAndFocusPrompt()
{
    performAndRequestFocus([this] { m_viewModel.closeSidePanel(); }, PanelFocus::Target::promptInput);
}

void ContentViewKeyboard::deleteSelectionWithConfirmation()
{
    // The view's delete road asks about noted entries before it deletes.
    Q_EMIT m_view.deleteSelectionRequested();
}

// Needs exactly one selected item. If its note is already being edited, the shortcut saves it, and
// the press counts as taken even when the draft cannot be saved.
bool ContentViewKeyboard::toggleNoteForSelection()
{
    if (!m_viewModel.singleSelectedIndex())
        return false;
    if (m_viewModel.isEditingNoteForSelection()) {
        commitSidePanelIfPossible();
        return true;
    }
    later([](ContentViewKeyboard& keyboard) {
        // Read again, since the selection may have changed between the press and this turn; the
        // check above covers only the moment of the press.
        const auto index = keyboard.m_viewModel.singleSelectedIndex();
        if (!index)
            return;
        keyboard.performAndRequestFocus([&] { keyboard.m_viewModel.openNoteEditor(*index); },
                                PanelFocus::Target::noteInput);
    });
    return true;
}

bool ContentViewKeyboard::editSelectionForShortcut()
{
    const auto index = m_viewModel.singleSelectedIndex();
    const HistoryItems& history = m_viewModel.clipboardHistorySnapshot();
    // The range is tested before the lookup, because indexing past the end of the history would be
    // undefined. Images are refused here, before any editor opens.
    if (!index || *index < 0 || *index >= int(history.size()) || history[size_t(*index)].isImage())
        return false;
    later([](ContentViewKeyboard& keyboard) {
        keyboard.performAndRequestFocus([&] { keyboard.m_viewModel.openClipboardEditorForSelection(); },
                                PanelFocus::Target::clipboardEditorInput);
    });
    return true;
}
