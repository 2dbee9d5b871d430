// ContentView: its construction and state, and its reactions to the shell's notifications.

#include "ContentView.h"

#include "ApplicationKeyMonitor.h"
#include "ContentViewAlerts.h"
#include "ContentViewKeyboard.h"
#include "ContentViewLayout.h"
#include "ContentViewSheets.h"
#include "DetailColumn.h"
#include "HistoryColumn.h"
#include "HistoryRowActions.h"
#include "ModelActivityOverlay.h"
#include "SidePanelEditor.h"
#include "History/ClipboardHistorySearchController.h"
#include "Model/PanelEvents.h"
#include "Model/SoftwareUpdates.h"
#include "Platform/Clock.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Views/Components/CopiedToastOverlay.h"
#include "Views/Components/CustomTextEditor.h"
#include "Views/Components/FocusFrame.h"
#include "Views/Components/ScrollbarStyleReporter.h"
#include "Views/Components/WidgetDialogPresenter.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/ContentViewSettings.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QShowEvent>
#include <QWindow>
#include <QKeyEvent>

// Sets up the view in a fixed order. The helpers receive a reference to it while it is still being
// built, buildLayout() then creates the widgets, and the outside signals are connected last, so
// that no notification arrives before there is something to act on. The sheets are made in the
// modes that have a history, not in detailOnly.
ContentView::ContentView(ContentViewMode mode, ContentViewModel& viewModel, QWidget* parent)
    : LiquidGlassBackdrop(parent)
    , m_mode(mode)
    , m_viewModel(viewModel)
    , m_settings(new ContentViewSettings(this))
    , m_clipboardScrollbarGutterWidth(ScrollbarStyleReporter::gutterWidth(style()))
    , m_keyboard(std::make_unique<ContentViewKeyboard>(*this))
    , m_dialogs(std::make_unique<WidgetDialogPresenter>(this))
    , m_monitoredKeyHandler([this](QKeyEvent* event) {
        return m_keyboard->handleMonitoredKeyDown(KeyPress::fromEvent(*event), ContentViewKeyboard::activeWindowTextFocus());
    })
    , m_rowActions(new HistoryRowActions(*this))
{
    setObjectName(QStringLiteral("contentView"));
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(ContentViewLayout::panelName(mode));
    m_rowActions->setCommitSidePanel([this] { commitSidePanelIfPossible(); });
    connect(this, &ContentView::deleteSelectionRequested, m_rowActions, &HistoryRowActions::deleteSelectionWithConfirmation);
    buildLayout();
    if (mode != ContentViewMode::detailOnly)
        m_sheets = new ContentViewSheets(*this);
    m_alerts = std::make_unique<ContentViewAlerts>(*this);
    observePanelEvents();
    observePanelFocus();
    observeViewModel();
}

ContentView::~ContentView()
{
    // Destroying the children moves the focus; this view no longer follows it.
    disconnect(qApp, nullptr, this, nullptr);
    // The editors are destroyed after this body, by the base class, when this class's own members
    // are already gone. A signal they send on the way out must not reach this view any more.
    if (m_detailColumn) {
        for (auto mode : { SidePanelPresentation::Mode::note, SidePanelPresentation::Mode::clipboardEditor,
                           SidePanelPresentation::Mode::updatedResult })
            disconnect(m_detailColumn->editor(mode)->editor(), nullptr, this, nullptr);
    }
}

// The one way to change the state and have the screen follow. The change runs at once, then focus,
// history column, toast and detail column are brought in line, and stateChanged comes last, so its
// listeners find the widgets already updated. Put related changes into one call, since each call
// repeats the whole round. The toast and the detail column may be absent.
void ContentView::updateState(const std::function<void(ContentViewState&)>& change)
{
    change(m_state);
    applyFocusToWidgets();
    syncHistoryColumn();
    if (m_copiedToast)
        m_copiedToast->setPresented(m_state.isCopiedToastVisible);
    if (m_detailColumn)
        refreshDetailColumn();
    Q_EMIT stateChanged();
}

// Views of different modes hear the same notifications; this test picks which of them act. A
// request for the prompt, for example, is taken by combined and detailOnly and ignored by
// historyOnly.
bool ContentView::reactsIn(std::initializer_list<ContentViewMode> modes) const
{
    return std::find(modes.begin(), modes.end(), m_mode) != modes.end();
}

void ContentView::later(std::function<void()> work)
{
    // The scheduler can run the work after the view is gone. The guarded pointer is null by then
    // and the work is dropped, so callers may capture this view in it.
    Platform::mainScheduler().post([self = QPointer(this), work = std::move(work)] {
        if (self)
            work();
    });
}

void ContentView::requestFocus(PanelFocus::Target target) { m_viewModel.panelFocus().request(target); }

void ContentView::observePanelEvents()
{
    PanelEvents& events = PanelEvents::shared();
    connect(&events, &PanelEvents::windowDidHide, this, &ContentView::handleWindowDidHide);
    connect(&events, &PanelEvents::globalHotkeyRepeated, this, &ContentView::handleGlobalHotkeyRepeat);
    // handleWindowDidShow() uses m_historyContent in its delayed scroll without a test of its own,
    // so a view without a history must be turned away here.
    connect(&events, &PanelEvents::windowDidShow, this, [this](bool wasAlreadyVisible) {
        if (m_historyContent)
            handleWindowDidShow(wasAlreadyVisible);
    });
}

void ContentView::observePanelFocus()
{
    PanelFocus& focus = m_viewModel.panelFocus();
    connect(&focus, &PanelFocus::windowReadyForFocus, this, &ContentView::handleWindowReadyForFocus);
    connect(&focus, &PanelFocus::promptInputFocused, this, [this] {
        if (reactsIn({ ContentViewMode::combined, ContentViewMode::detailOnly }))
            focusPromptInput();
    });
    connect(&focus, &PanelFocus::clipboardHistorySearchFocused, this, &ContentView::handleFocusClipboardHistorySearch);
    // Notes whether the search was asked for while another window was active, so that its keyboard
    // focus is still to come. A fresh show clears the note.
    connect(&focus, &PanelFocus::clipboardHistorySearchRequested, this, [this] {
        if (reactsIn({ ContentViewMode::combined, ContentViewMode::historyOnly }))
            m_searchAwaitsKeyboard = QApplication::activeWindow() != window();
    });
    connect(&focus, &PanelFocus::noteInputFocused, this,
            [this](const SideEditorFocusRequest& editor) { handleSideEditorFocus(editor, FocusTarget::noteEditor); });
    connect(&focus, &PanelFocus::clipboardEditorInputFocused, this,
            [this](const SideEditorFocusRequest& editor) { handleSideEditorFocus(editor, FocusTarget::clipboardEditor); });
    connect(&focus, &PanelFocus::updatedResultInputFocused, this,
            [this](const SideEditorFocusRequest& editor) { handleSideEditorFocus(editor, FocusTarget::updatedResultEditor); });
}

void ContentView::observeViewModel()
{
    connect(&m_viewModel, &ContentViewModel::showSettingsChanged, this, &ContentView::openSettingsWhenRequested);
    connect(&m_viewModel.historySearch(), &HistorySearch::queryChanged, this, &ContentView::hideSearchWhenQueryCleared);
    connect(&m_viewModel.requests().localModel(), &LocalModelIndicator::downloadProgressChanged, this, &ContentView::updateModelActivityOverlay);
    connect(&m_viewModel.requests().localModel(), &LocalModelIndicator::loadingChanged, this, &ContentView::updateModelActivityOverlay);
}

void ContentView::showEvent(QShowEvent* event)
{
    LiquidGlassBackdrop::showEvent(event);
    // The native window exists only once the window has been created, so the filter is installed
    // on show and not in the constructor. Installing the same filter again on a later show does
    // not make events arrive twice.
    if (QWindow* handle = window()->windowHandle())
        handle->installEventFilter(this);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; they do not count as the first appearance.
    if (m_hasAppeared || event->spontaneous())
        return;
    m_hasAppeared = true;
    if (m_mode != ContentViewMode::detailOnly)
        onFirstAppearance();
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    LiquidGlassBackdrop::resizeEvent(event);
    // The toast layer and the focus frame cover the whole view, so their geometry is set by hand
    // on each resize.
    m_toastLayer->setGeometry(rect());
    m_focusFrame->setGeometry(rect());
    placeCopiedToast();
}

// Sees the events of the native window before its widgets do. Returning true consumes a key press,
// so no widget gets it; with a popup open the answer is false and the keyboard helper is not even
// asked. A focus event is only observed and continues to the base class.
bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    // An open menu owns the keys, also those that reach this window while the window manager's
    // late focus message has made it Qt's focus window again: Escape must close the menu.
    if (event->type() == QEvent::KeyPress && watched == window()->windowHandle())
        return !QApplication::activePopupWidget()
            && m_keyboard->handleKeyPress(KeyPress::fromEvent(*static_cast<QKeyEvent*>(event)));
    if (event->type() == QEvent::FocusIn && watched == window()->windowHandle())
        placeHistoryFocusOnActivation();
    return LiquidGlassBackdrop::eventFilter(watched, event);
}

void ContentView::onFirstAppearance()
{
    m_viewModel.checkAccessibilityPermission();
    askAboutAutomaticUpdatesLater();
    installKeyMonitor();
}

void ContentView::askAboutAutomaticUpdatesLater()
{
    if (!SoftwareUpdates::shouldAskAboutAutomaticChecks())
        return;
    // An answer given meanwhile (in the settings window, say) cancels the question.
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(autoUpdateQuestionDelayMs), [self = QPointer(this)] {
        if (self && SoftwareUpdates::shouldAskAboutAutomaticChecks())
            self->updateState([](ContentViewState& state) { state.showAutoUpdatePrompt = true; });
    });
}

void ContentView::installKeyMonitor()
{
    // There is one monitor at a time. Hiding the window drops it, and handleWindowReadyForFocus()
    // installs it again; since onFirstAppearance() calls this too, a second call must do nothing.
    if (m_commandDeleteMonitor)
        return;
    // A dialog or an open menu owns the keyboard: the delete keys must not reach the history behind it.
    m_commandDeleteMonitor = std::make_unique<ApplicationKeyMonitor>([this](QKeyEvent* event) {
        return !QApplication::activeModalWidget() && !QApplication::activePopupWidget() && m_monitoredKeyHandler(event);
    });
}

// The monitor looks up the member at each key press, so a new handler takes effect at once, also
// while a monitor is installed. It must not be empty, because it is called without a test.
void ContentView::setMonitoredKeyHandler(std::function<bool(QKeyEvent*)> handler)
{
    m_monitoredKeyHandler = std::move(handler);
}

// The reset comes first because it returns the history to page 0, which the index read below
// depends on. A pinned window that was already visible keeps its selection; a pinned one that was
// hidden, or an unpinned one, gets the default item, except in detailOnly.
void ContentView::handleWindowDidShow(bool wasAlreadyVisible)
{
    resetForFreshShow();
    if (!(m_settings->isMainWindowPinned() && wasAlreadyVisible) && m_mode != ContentViewMode::detailOnly)
        m_viewModel.selectDefaultClipboardItem(true);
    const std::optional<int> newest = m_viewModel.historySearch().lastVisibleIndex();
    // An empty history has no index to scroll to. Otherwise the index is captured now and used
    // after the delay, even if the history changes in between.
    if (!newest)
        return;
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(showScrollDelayMs), [self = QPointer(this), index = *newest] {
        if (self)
            self->m_historyContent->scrollToHistoryIndexAtTop(index);
    });
}

void ContentView::handleWindowDidHide()
{
    m_commandDeleteMonitor.reset();
    dismissSaveChangesConfirmation();
}

ContentView::ReadyFocus ContentView::readyFocus() const
{
    // An open side editor keeps its focus and the selection it edits; a search the user opened
    // (Ctrl+F from the detail panel makes this panel active) keeps the keys typed into it.
    if (m_viewModel.sideEditors().isTextEditorOpen() || state().isHistorySearchInputFocused)
        return ReadyFocus::stays;
    // Grabbed text counts only if something is left after trimming: blanks and line breaks alone
    // lead to the list, a single word leads to the prompt.
    return m_viewModel.grabbedText().trimmed().isEmpty() ? ReadyFocus::list : ReadyFocus::prompt;
}

// Places the keyboard once the window can take it. The key monitor is installed even when the
// focus stays where it is, because hiding the window removed it. An unpinned window also returns
// to the default item, but only when no editor or search holds the focus; a pinned one keeps its
// selection.
void ContentView::handleWindowReadyForFocus()
{
    if (!reactsIn({ ContentViewMode::combined, ContentViewMode::historyOnly }))
        return;
    installKeyMonitor();
    const ReadyFocus place = readyFocus();
    if (place == ReadyFocus::stays)
        return;
    if (!m_settings->isMainWindowPinned())
        m_viewModel.selectDefaultClipboardItem(false);
    if (place == ReadyFocus::prompt)
        requestFocus(PanelFocus::Target::promptInput);
    else
        moveFocus(FocusTarget::historyList, FocusMove::placement);
}

// Qt gives an activated panel's keyboard to the control that last had it, or to its first one (the
// header's buttons); the focus placed once the panel is ready comes a moment later, and keys typed
// meanwhile (Tab, Return) would act there. Where that placement goes to the list, it goes now.
void ContentView::placeHistoryFocusOnActivation()
{
    // The state already names the list as focused, so only the widget's focus is moved and no
    // updateState() round is needed.
    if (reactsIn({ ContentViewMode::combined, ContentViewMode::historyOnly }) && state().isHistoryFocused
        && readyFocus() == ReadyFocus::list)
        focusHistoryListWidget();
}

void ContentView::handleGlobalHotkeyRepeat()
{
    if (!reactsIn({ ContentViewMode::combined, ContentViewMode::historyOnly }))
        return;
    // The focus goes from the prompt to the list before the selection moves, so that
    // moveSelection() starts from a state in which the history has the focus.
    updateState([](ContentViewState& state) {
        state.isInputFocused = false;
        state.isHistoryFocused = true;
    });
    moveSelection(true, false);
}

void ContentView::openSettingsWhenRequested()
{
    if (!m_viewModel.showSettings())
        return;
    // The flag is a one-time request. Clearing it before the signal lets the next request count as
    // a change again, and a notification caused by the clearing ends at the test above.
    m_viewModel.setShowSettings(false);
    Q_EMIT preferencesRequested();
}

// Drops what belonged to the previous showing: the open search, pending shortcuts, the toast,
// alerts and the popover. The state fields are cleared in one updateState() call, so the widgets
// follow once and not field by field.
void ContentView::resetForFreshShow()
{
    m_searchAwaitsKeyboard = false;
    updateState([](ContentViewState& state) {
        state.showHistorySearchInput = false;
        state.selectedSuggestionIndex.reset();
        state.forgetCommandNumberShortcut();
        state.lastDeletedIndex.reset();
        // The earliest possible time lies before any click, so a suppression left from the last
        // showing is over.
        state.suppressClipboardItemDoubleClickUntil = TimePoint::min();
        state.pinnedDeleteTooltipIndex.reset();
        state.isCopiedToastVisible = false;
        state.showErrorAlert = false;
        state.showAutoUpdatePrompt = false;
        state.showAIProviderPopover = false;
    });
    m_rowActions->resetForFreshShow();
    m_viewModel.historySearch().setPage(0);
    // Without its monitor the confirmation of the side editor no longer receives keys through it.
    m_textSideEditorConfirmationKeyMonitor.reset();
    m_viewModel.dismissPromptsAndAlerts(false);
}

// Gives month and day in English whatever the desktop's language, in local time; the epoch itself
// reads "Jan 1" in UTC. The count is taken as milliseconds since 1970, so TimePoint must come from
// a clock with that epoch.
QString ContentView::itemDateText(TimePoint date)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    return english.toString(QDateTime::fromMSecsSinceEpoch(milliseconds.count()), QStringLiteral("MMM d"));
}
