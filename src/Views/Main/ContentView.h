#pragma once

#include "ContentViewMode.h"
#include "ContentViewState.h"
#include "HistoryRowButton.h"
#include "Views/Components/LiquidGlassBackdrop.h"

#include <functional>
#include <memory>

class ApplicationKeyMonitor;
class ContentViewKeyboard;
class ContentViewModel;
class ContentViewSettings;
class ContentViewSheets;
class HistoryColumn;
class HistoryColumnContainer;
class ModelActivityOverlay;
class QKeyEvent;
struct Notification;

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
    QWidget* detailColumn() const { return m_detailColumn; }
    ModelActivityOverlay* modelActivityOverlay() const { return m_modelActivityOverlay; }
    QWidget* toastLayer() const { return m_toastLayer; }

    // The date of a history row: "Jan 5", in English whatever the locale.
    static QString itemDateText(TimePoint date);

    // Keyboard-focus moves, each made on the next turn and again 50 ms later.
    void focusHistoryList();
    void focusPromptInput();
    void focusNoteEditor();
    void focusClipboardEditor();
    void focusUpdatedResultEditor();

    // One step of the history selection; `down` goes to the next older visible row.
    void moveSelection(bool down, bool extending);

    // The history column's actions.
    // Shows the search row and focuses its field; the detail panel asks the history panel to.
    void showHistorySearchForShortcut();
    void closeHistorySearch();
    void toggleWindowPinning();
    // Puts the view's passing state back to its start; each show of the panels begins with it.
    void resetForFreshShow();
    // A click on a row: Shift extends, Ctrl toggles, and so does a plain click on a selected row.
    void handleHistoryRowClick(int index, Qt::KeyboardModifiers modifiers);
    // A double click pastes the entry, unless a row button was pressed just before.
    void handleHistoryRowDoubleClick(int index);
    void runItemActionForCommandNumber(int index);
    void handleWindowDidShow(const Notification& notification);

    // The application-wide key monitor, present from the first appearance (or readiness for
    // focus) of a view with the history column until its panels hide.
    void installKeyMonitor();
    bool isKeyMonitorInstalled() const { return m_commandDeleteMonitor != nullptr; }
    // Replaces the keyboard model's monitor.
    void setMonitoredKeyHandler(std::function<bool(QKeyEvent*)> handler);
    // The key monitor of the "Save Changes?" question, removed with the panels too.
    void setTextSideEditorConfirmationKeyMonitor(std::unique_ptr<ApplicationKeyMonitor> monitor);

Q_SIGNALS:
    void stateChanged();
    // The history column's delete keys asked to delete the selected entries.
    void deleteSelectionRequested();
    // An icon of a history row was pressed; the row actions answer it.
    void historyRowButtonPressed(int historyIndex, HistoryRowButton button);
    // The header's add button, on the turn after its press.
    void addClipboardItemRequested();
    // Return (with Alt) in the history search field.
    void historySearchSubmitted(bool optionHeld);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The panel's key handler sees each key press of its window before the focused widget.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void observeNotifications();
    void observeViewModel();
    void onFirstAppearance();
    void askAboutAutomaticUpdatesLater();
    void moveFocus(FocusTarget target);
    void applyFocusToWidgets();
    void syncHistoryFocusFromWidgets();
    void updateModelActivityOverlay();
    bool reactsIn(std::initializer_list<ContentViewMode> modes) const;

    void handleWindowDidHide();
    void handleWindowReadyForFocus();
    void handleFocusClipboardHistorySearch();
    void handleSideEditorFocus(const Notification& notification, FocusTarget target);
    void handleGlobalHotkeyRepeat();
    void openSettingsWhenRequested();
    void hideSearchWhenQueryCleared();
    void buildHistoryColumn();
    void connectHistorySearchField();
    // Shows the view state in the history column: the search row, its focus, the rows' focus tint.
    void syncHistoryColumn();

    const ContentViewMode m_mode;
    ContentViewModel& m_viewModel;
    ContentViewState m_state;
    ContentViewSettings* m_settings;
    const qreal m_clipboardScrollbarGutterWidth;
    HistoryColumnContainer* m_historyColumn = nullptr;
    HistoryColumn* m_historyContent = nullptr;
    bool m_syncedSearchFocus = false;
    QWidget* m_detailColumn = nullptr;
    ModelActivityOverlay* m_modelActivityOverlay = nullptr;
    QWidget* m_toastLayer = nullptr;
    ContentViewSheets* m_sheets = nullptr;
    std::unique_ptr<ContentViewKeyboard> m_keyboard;
    std::unique_ptr<ApplicationKeyMonitor> m_commandDeleteMonitor;
    std::unique_ptr<ApplicationKeyMonitor> m_textSideEditorConfirmationKeyMonitor;
    std::function<bool(QKeyEvent*)> m_monitoredKeyHandler;
    bool m_hasAppeared = false;
};
