#pragma once

#include "ContentViewMode.h"
#include "ContentViewState.h"
#include "HistoryRowButton.h"
#include "Views/Components/DialogPresenter.h"
#include "Views/Components/LiquidGlassBackdrop.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/TextRange.h"

#include <functional>
#include <memory>

class ApplicationKeyMonitor;
class ContentViewAlerts;
class ContentViewKeyboard;
class ContentViewModel;
class CopiedToastOverlay;
class DetailColumn;
class FocusFrame;
class HistoryRowActions;
class ContentViewSettings;
class ContentViewSheets;
class HistoryColumn;
class HistoryColumnContainer;
class ModelActivityOverlay;
class ModelActivityPanel;
class PromptInputView;
class QKeyEvent;

// The view that fills each panel: the history column, the detail column, or both side by side,
// on the glass backdrop, with the model-activity overlay and the toast layer. It reacts to the
// shell's notifications as its mode says, moves keyboard focus between its fields, and keeps its
// own view state; the view model and the settings are shared with the other panel's view.
class ContentView : public LiquidGlassBackdrop {
    Q_OBJECT
public:
    static constexpr int focusRepeatDelayMs = 50;
    static constexpr int showScrollDelayMs = 50;
    static constexpr int autoUpdateQuestionDelayMs = 1500;

    // State, construction and the shell's notifications (ContentView.cpp).
    ContentView(ContentViewMode mode, ContentViewModel& viewModel, QWidget* parent = nullptr);
    ~ContentView() override;

    ContentViewMode mode() const { return m_mode; }
    ContentViewModel& viewModel() const { return m_viewModel; }
    const ContentViewState& state() const { return m_state; }
    // Changes the view state and announces it.
    void updateState(const std::function<void(ContentViewState&)>& change);
    const ContentViewSettings& settings() const { return *m_settings; }
    ContentViewKeyboard& keyboard() const { return *m_keyboard; }
    // The permission and hot-key sheets; none in the detail panel, which never shows them.
    ContentViewSheets* sheets() const { return m_sheets; }
    qreal clipboardScrollbarGutterWidth() const { return m_clipboardScrollbarGutterWidth; }

    // The parts the layout holds; none where the mode leaves a part out.
    HistoryColumnContainer* historyColumn() const { return m_historyColumn; }
    // The history column's header, search row and list; none where the mode leaves it out.
    HistoryColumn* historyContent() const { return m_historyContent; }
    DetailColumn* detailColumn() const { return m_detailColumn; }
    ModelActivityOverlay* modelActivityOverlay() const { return m_modelActivityOverlay; }
    PromptInputView* promptInput() const { return m_promptInput; }
    QWidget* toastLayer() const { return m_toastLayer; }
    CopiedToastOverlay* copiedToast() const { return m_copiedToast; }
    // The ring around the control the keyboard has reached.
    FocusFrame* focusFrame() const { return m_focusFrame; }

    // The questions this view asks; tests put a scripted presenter in.
    void setDialogPresenter(std::unique_ptr<DialogPresenter> presenter) { m_dialogs = std::move(presenter); }
    DialogPresenter& dialogPresenter() const { return *m_dialogs; }
    // The alerts this view presents on the view model's flags and its own.
    ContentViewAlerts& alerts() const { return *m_alerts; }

    // What the history rows' icon buttons do.
    HistoryRowActions& rowActions() const { return *m_rowActions; }

    // The date of a history row: "Jan 5", in English whatever the locale.
    static QString itemDateText(TimePoint date);
    // Puts the view's passing state back to its start; each show of the panels begins with it.
    void resetForFreshShow();
    void handleWindowDidShow(bool wasAlreadyVisible);

    // The application-wide key monitor, present from the first appearance (or readiness for
    // focus) of a view with the history column until its panels hide.
    void installKeyMonitor();
    bool isKeyMonitorInstalled() const { return m_commandDeleteMonitor != nullptr; }
    // Replaces the keyboard model's monitor.
    void setMonitoredKeyHandler(std::function<bool(QKeyEvent*)> handler);

    // Layout: the columns and what they show (ContentViewColumns.cpp).
    void showCopiedToast();

    // Keyboard focus and the moves keys make (ContentViewFocus.cpp).
    // Keyboard-focus moves, each made on the next turn and again 50 ms later.
    void focusHistoryList();
    void focusPromptInput();
    void focusNoteEditor();
    void focusClipboardEditor();
    void focusUpdatedResultEditor();

    // Hands a side editor the selection its focus request carried.
    void setSideEditorSelection(qsizetype location, qsizetype length);
    // Asks the open side editor for the focus, with the caret at the end or the given selection.
    void syncSideEditorSelection(bool moveCursorToEnd, std::optional<TextRange> selection);

    // One step of the history selection; `down` goes to the next older visible row.
    void moveSelection(bool down, bool extending);

    // Return on a highlighted pill: uses its suggestion on the next turn; false without a highlight.
    bool applySelectedPromptSuggestion();
    // Puts the suggestion into the prompt field (not sent), clears the pills and focuses the field.
    void useSuggestion(const QString& suggestion);

    // Side-panel actions and the "Save Changes?" alert (ContentViewSidePanelActions.cpp).
    // Each view-model call runs on the next turn, after the click or key that caused it, and is
    // followed by a focus request for the prompt field or the editor.
    // Save and Ctrl+Enter: commits the open editor when its draft can be saved; a clipboard draft
    // equal to another entry is saved, merging that entry.
    void commitSidePanelIfPossible();
    // Revert: closes the open editor without saving.
    void revertSidePanel();
    // Escape in an editor: asks "Save Changes?" when the draft has unsaved changes, else reverts.
    void closeSidePanelOrConfirm();
    // Runs the action of the open side panel (none in the detail mode), then asks for the prompt.
    void finishSidePanel(const std::function<void()>& note, const std::function<void()>& clipboardEditor,
                         const std::function<void()>& updatedResult);
    void cancelSidePanel();
    // The note button of the original pane: saves the note open for the selection, else opens it.
    void noteOriginalAction();
    void openNoteForSelection();
    // Edits the single selected text entry.
    void editSelectedItem();
    void editUpdatedAction();
    void setSaveChangesConfirmationShown(bool shown);
    // The keys while "Save Changes?" is up: Return and Enter save (swallowed even when nothing can
    // be saved), Escape reverts, others pass. True when the key was consumed.
    bool handleSaveChangesConfirmationKey(QKeyEvent* event);

    // History column actions (ContentViewHistoryActions.cpp).
    // Shows and focuses the history search field and appends the text to the query.
    void typeIntoHistorySearch(const QString& text);
    // Shows the search row and focuses its field; the detail panel asks the history panel to.
    void showHistorySearchForShortcut();
    // The search was asked for from another window and this panel is not active yet: the keys
    // typed meanwhile still reach that window and belong in the search. Ends once this panel is
    // active.
    bool searchAwaitsKeyboard();
    void endSearchWait() { m_searchAwaitsKeyboard = false; }
    void closeHistorySearch();
    // A double click pastes the entry, unless a row button was pressed just before.
    void handleHistoryRowDoubleClick(int index);
    // Pastes the entry, or with a side editor open puts its text into the draft at the editor's selection.
    void runItemActionForCommandNumber(int index);
    // A new blank entry, selected, and the focus to the prompt field (also when none was added).
    void addClipboardItemAndFocusPrompt();

Q_SIGNALS:
    void stateChanged();
    // The view model asked for the preferences window.
    void preferencesRequested();
    // A copy button of this view copied, in a panel that leaves the toast to the main panel.
    void copiedElsewhere();
    // A delete key asked to delete the selected entries; the view deletes them after the note
    // question.
    void deleteSelectionRequested();
    // An icon of a history row was pressed; the row actions answer it.
    void historyRowButtonPressed(int historyIndex, HistoryRowButton button);
    // Return (with Alt) in the history search field.
    void historySearchSubmitted(bool optionHeld);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The panel's key handler sees each key press of its window before the focused widget.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // State, construction and the shell's notifications.
    // Runs `work` on the next turn unless this view is gone by then.
    void later(std::function<void()> work);
    void requestFocus(PanelFocus::Target target);
    bool reactsIn(std::initializer_list<ContentViewMode> modes) const;
    void observePanelEvents();
    void observePanelFocus();
    void observeViewModel();
    void onFirstAppearance();
    void askAboutAutomaticUpdatesLater();

    // Where the keyboard goes once the panel is ready for it.
    enum class ReadyFocus { stays, prompt, list };
    ReadyFocus readyFocus() const;
    void handleWindowDidHide();
    void handleWindowReadyForFocus();
    void placeHistoryFocusOnActivation();
    void handleGlobalHotkeyRepeat();
    void openSettingsWhenRequested();

    // Layout.
    void buildLayout();
    void buildHistoryColumn();
    void connectHistorySearchField();
    // Shows the view state in the history column: the search row, its focus, the rows' focus tint.
    void syncHistoryColumn();
    void placeCopiedToast();
    void observeDetailColumn();
    void bindEditorSignals(ContentViewModel::SidePanelMode mode);
    void refreshDetailColumn();
    void configureEditor(ContentViewModel::SidePanelMode mode);
    void refreshOriginalUpdatedView();
    void updateModelActivityOverlay();

    // Keyboard focus.
    // A placement the panel makes by itself once it is ready yields to a place the user chose
    // meanwhile (Ctrl+F typed at once); a move asked for does not.
    enum class FocusMove { asked, placement };
    void moveFocus(FocusTarget target, FocusMove move = FocusMove::asked);
    void focusHistoryListWidget();
    void applyFocusToWidgets();
    void syncFocusFromWidgets();
    void handleSideEditorFocus(const SideEditorFocusRequest& request, FocusTarget target);

    // Side-panel actions.
    void refreshSaveChangesConfirmation();
    void dismissSaveChangesConfirmation();
    // The two answers of "Save Changes?", from its buttons or its keys.
    void saveChangesAnswerSave();
    void saveChangesAnswerRevert();

    // History column actions.
    void handleFocusClipboardHistorySearch();
    void hideSearchWhenQueryCleared();

    const ContentViewMode m_mode;
    ContentViewModel& m_viewModel;
    ContentViewState m_state;
    ContentViewSettings* m_settings;
    const qreal m_clipboardScrollbarGutterWidth;
    HistoryColumnContainer* m_historyColumn = nullptr;
    HistoryColumn* m_historyContent = nullptr;
    bool m_syncedSearchFocus = false;
    bool m_searchAwaitsKeyboard = false;
    DetailColumn* m_detailColumn = nullptr;
    ModelActivityOverlay* m_modelActivityOverlay = nullptr;
    ModelActivityPanel* m_modelActivityPanel = nullptr;
    PromptInputView* m_promptInput = nullptr;
    QWidget* m_toastLayer = nullptr;
    ContentViewSheets* m_sheets = nullptr;
    std::unique_ptr<ContentViewKeyboard> m_keyboard;
    CopiedToastOverlay* m_copiedToast = nullptr;
    FocusFrame* m_focusFrame = nullptr;
    std::unique_ptr<DialogPresenter> m_dialogs;
    DialogPresenter::Ticket m_saveChangesTicket = 0;
    // After the presenter: it goes first, so it never reaches a presenter that is gone.
    std::unique_ptr<ContentViewAlerts> m_alerts;
    std::unique_ptr<ApplicationKeyMonitor> m_commandDeleteMonitor;
    std::unique_ptr<ApplicationKeyMonitor> m_textSideEditorConfirmationKeyMonitor;
    std::function<bool(QKeyEvent*)> m_monitoredKeyHandler;
    HistoryRowActions* m_rowActions;
    bool m_hasAppeared = false;
};
