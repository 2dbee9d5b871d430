#include "ContentView.h"

#include "ApplicationKeyMonitor.h"
#include "ContentViewKeyboard.h"
#include "ContentViewLayout.h"
#include "ContentViewSettings.h"
#include "ContentViewSheets.h"
#include "HistoryColumn.h"
#include "HistoryHeader.h"
#include "HistoryListView.h"
#include "HistoryColumnContainer.h"
#include "HistorySelectionStep.h"
#include "ModelActivityOverlay.h"
#include "SideEditorFocusRequest.h"
#include "History/ClipboardHistorySearchController.h"
#include "Model/AppSettings.h"
#include "Model/NotificationNames.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Views/Components/HistorySearchTextField.h"
#include "Views/Components/ScrollbarStyleReporter.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QShowEvent>
#include <QWindow>

using namespace std::chrono_literals;

ContentView::ContentView(ContentViewMode mode, ContentViewModel& viewModel, QWidget* parent)
    : LiquidGlassBackdrop(parent)
    , m_mode(mode)
    , m_viewModel(viewModel)
    , m_settings(new ContentViewSettings(this))
    , m_clipboardScrollbarGutterWidth(ScrollbarStyleReporter::gutterWidth(style()))
    , m_keyboard(std::make_unique<ContentViewKeyboard>(*this))
    , m_monitoredKeyHandler([this](QKeyEvent* event) {
        return m_keyboard->handleMonitoredKeyDown(KeyPress::fromEvent(*event),
                                                  ContentViewKeyboard::textFocusOf(QApplication::focusWidget()));
    })
{
    setObjectName(QStringLiteral("contentView"));
    setFocusPolicy(Qt::ClickFocus);
    buildLayout();
    if (mode != ContentViewMode::detailOnly)
        m_sheets = new ContentViewSheets(*this);
    observeNotifications();
    observeViewModel();
}

ContentView::~ContentView()
{
    // Destroying the children moves the focus; this view no longer follows it.
    disconnect(qApp, nullptr, this, nullptr);
}

void ContentView::buildLayout()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(ContentViewLayout::rootPadding, ContentViewLayout::rootPadding,
        ContentViewLayout::rootPadding, ContentViewLayout::rootPadding);
    layout->setSpacing(ContentViewLayout::columnSpacing);
    const auto parts = ContentViewLayout::partsFor(m_mode);
    if (parts.historyColumn) {
        m_historyColumn = new HistoryColumnContainer(m_viewModel, this);
        layout->addWidget(m_historyColumn);
        connect(m_historyColumn, &HistoryColumnContainer::pressed, this, [this] {
            updateState([](ContentViewState& state) {
                state.isHistoryFocused = true;
                state.isInputFocused = false;
            });
        });
        connect(m_historyColumn, &HistoryColumnContainer::deleteSelectionRequested, this, &ContentView::deleteSelectionRequested);
        connect(qApp, &QApplication::focusChanged, this, &ContentView::syncHistoryFocusFromWidgets);
        buildHistoryColumn();
    }
    if (parts.detailColumn) {
        m_detailColumn = new QWidget(this);
        m_detailColumn->setObjectName(QStringLiteral("detailColumn"));
        layout->addWidget(m_detailColumn, 1);
    }
    switch (ContentViewLayout::overlayPlacement(m_mode)) {
    case ContentViewLayout::OverlayPlacement::detailColumn:
        m_modelActivityOverlay = new ModelActivityOverlay(m_detailColumn);
        break;
    case ContentViewLayout::OverlayPlacement::wholePanel:
        m_modelActivityOverlay = new ModelActivityOverlay(this);
        break;
    case ContentViewLayout::OverlayPlacement::none:
        break;
    }
    m_toastLayer = new QWidget(this);
    m_toastLayer->setObjectName(QStringLiteral("toastLayer"));
    m_toastLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    updateModelActivityOverlay();
}

void ContentView::buildHistoryColumn()
{
    m_historyContent = new HistoryColumn(m_viewModel, *m_settings, [this] { return m_state.isHistoryFocused; }, m_historyColumn);
    m_historyColumn->contentLayout()->addWidget(m_historyContent, 1);
    HistoryHeader* header = m_historyContent->header();
    connect(header, &HistoryHeader::addClicked, this, [this] {
        if (m_mode == ContentViewMode::detailOnly)
            return;
        Platform::mainScheduler().post([self = QPointer(this)] {
            if (self)
                Q_EMIT self->addClipboardItemRequested();
        });
    });
    connect(header, &HistoryHeader::searchClicked, this, &ContentView::showHistorySearchForShortcut);
    connect(header, &HistoryHeader::pinClicked, this, &ContentView::toggleWindowPinning);
    connect(header, &HistoryHeader::preferencesClicked, this, [this] { m_viewModel.setShowSettings(true); });
    connect(m_historyContent, &HistoryColumn::closeSearchRequested, this, &ContentView::closeHistorySearch);
    connect(m_historyContent, &HistoryColumn::rowClicked, this, &ContentView::handleHistoryRowClick);
    connect(m_historyContent, &HistoryColumn::rowDoubleClicked, this, &ContentView::handleHistoryRowDoubleClick);
    connect(m_historyContent, &HistoryColumn::rowButtonPressed, this, &ContentView::historyRowButtonPressed);
    connectHistorySearchField();
}

void ContentView::connectHistorySearchField()
{
    HistorySearchTextField* field = m_historyContent->searchField();
    connect(field, &HistorySearchTextField::moveUpRequested, this, [this](bool extending) { moveSelection(false, extending); });
    connect(field, &HistorySearchTextField::moveDownRequested, this, [this](bool extending) { moveSelection(true, extending); });
    connect(field, &HistorySearchTextField::submitRequested, this, &ContentView::historySearchSubmitted);
    connect(field, &HistorySearchTextField::focusBindingChanged, this, [this](bool focused) {
        m_syncedSearchFocus = focused;
        updateState([focused](ContentViewState& state) { state.isHistorySearchInputFocused = focused; });
    });
    connect(field, &HistorySearchTextField::editingChanged, this, [this](bool editing) {
        updateState([editing](ContentViewState& state) { state.isHistorySearchFieldEditing = editing; });
    });
}

void ContentView::updateState(const std::function<void(ContentViewState&)>& change)
{
    change(m_state);
    applyFocusToWidgets();
    syncHistoryColumn();
    Q_EMIT stateChanged();
}

void ContentView::syncHistoryColumn()
{
    if (!m_historyContent)
        return;
    m_historyContent->setSearchRowVisible(m_state.showHistorySearchInput);
    // Only a change of the binding moves the focus: a click elsewhere must not pull it back.
    if (m_state.isHistorySearchInputFocused != m_syncedSearchFocus) {
        m_syncedSearchFocus = m_state.isHistorySearchInputFocused;
        m_historyContent->setSearchFocusBinding(m_syncedSearchFocus);
    }
    m_historyContent->list()->viewport()->update();
}

bool ContentView::reactsIn(std::initializer_list<ContentViewMode> modes) const
{
    return std::find(modes.begin(), modes.end(), m_mode) != modes.end();
}

void ContentView::observeNotifications()
{
    using namespace NotificationNames;
    auto& center = NotificationCenter::defaultCenter();
    center.observe(quorvelWindowDidHide, this, [this](const Notification&) { handleWindowDidHide(); });
    center.observe(windowReadyForFocus, this, [this](const Notification&) { handleWindowReadyForFocus(); });
    center.observe(quorvelFocusPromptInput, this, [this](const Notification&) {
        if (reactsIn({ ContentViewMode::combined, ContentViewMode::detailOnly }))
            focusPromptInput();
    });
    center.observe(quorvelFocusClipboardHistorySearch, this, [this](const Notification&) { handleFocusClipboardHistorySearch(); });
    center.observe(quorvelFocusNoteInput, this,
        [this](const Notification& notification) { handleSideEditorFocus(notification, FocusTarget::noteEditor); });
    center.observe(quorvelFocusClipboardEditorInput, this,
        [this](const Notification& notification) { handleSideEditorFocus(notification, FocusTarget::clipboardEditor); });
    center.observe(quorvelFocusUpdatedResultInput, this,
        [this](const Notification& notification) { handleSideEditorFocus(notification, FocusTarget::updatedResultEditor); });
    center.observe(quorvelGlobalHotkeyRepeat, this, [this](const Notification&) { handleGlobalHotkeyRepeat(); });
    center.observe(quorvelWindowDidShow, this, [this](const Notification& notification) {
        if (m_historyContent)
            handleWindowDidShow(notification);
    });
}

void ContentView::observeViewModel()
{
    connect(&m_viewModel, &ContentViewModel::showSettingsChanged, this, &ContentView::openSettingsWhenRequested);
    connect(&m_viewModel, &ContentViewModel::historySearchQueryChanged, this, &ContentView::hideSearchWhenQueryCleared);
    connect(&m_viewModel, &ContentViewModel::localModelDownloadProgressChanged, this, &ContentView::updateModelActivityOverlay);
    connect(&m_viewModel, &ContentViewModel::localModelLoadingChanged, this, &ContentView::updateModelActivityOverlay);
}

void ContentView::showEvent(QShowEvent* event)
{
    LiquidGlassBackdrop::showEvent(event);
    if (QWindow* handle = window()->windowHandle())
        handle->installEventFilter(this);
    if (m_hasAppeared || event->spontaneous())
        return;
    m_hasAppeared = true;
    if (m_mode != ContentViewMode::detailOnly)
        onFirstAppearance();
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    LiquidGlassBackdrop::resizeEvent(event);
    m_toastLayer->setGeometry(rect());
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == window()->windowHandle())
        return m_keyboard->handleKeyPress(KeyPress::fromEvent(*static_cast<QKeyEvent*>(event)));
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
    if (AppSettings::currentAutoCheckForUpdates() != -1)
        return;
    // An answer given meanwhile (in the settings window, say) cancels the question.
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(autoUpdateQuestionDelayMs), [self = QPointer(this)] {
        if (self && AppSettings::currentAutoCheckForUpdates() == -1)
            self->updateState([](ContentViewState& state) { state.showAutoUpdatePrompt = true; });
    });
}

void ContentView::installKeyMonitor()
{
    if (m_commandDeleteMonitor)
        return;
    // A dialog on screen owns the keyboard: the delete keys must not reach the history behind it.
    m_commandDeleteMonitor = std::make_unique<ApplicationKeyMonitor>([this](QKeyEvent* event) {
        return !QApplication::activeModalWidget() && m_monitoredKeyHandler(event);
    });
}

void ContentView::setMonitoredKeyHandler(std::function<bool(QKeyEvent*)> handler)
{
    m_monitoredKeyHandler = std::move(handler);
}

void ContentView::setTextSideEditorConfirmationKeyMonitor(std::unique_ptr<ApplicationKeyMonitor> monitor)
{
    m_textSideEditorConfirmationKeyMonitor = std::move(monitor);
}

void ContentView::handleWindowDidHide()
{
    m_commandDeleteMonitor.reset();
    m_textSideEditorConfirmationKeyMonitor.reset();
}

void ContentView::handleWindowReadyForFocus()
{
    if (!reactsIn({ ContentViewMode::combined, ContentViewMode::historyOnly }))
        return;
    installKeyMonitor();
    // An open side editor keeps its focus and the selection it edits.
    if (m_viewModel.isTextSideEditorOpen())
        return;
    if (!m_settings->isMainWindowPinned())
        m_viewModel.selectDefaultClipboardItem(false);
    if (!m_viewModel.grabbedText().trimmed().isEmpty())
        NotificationCenter::defaultCenter().post(NotificationNames::quorvelRequestFocusPromptInput);
    else
        focusHistoryList();
}

void ContentView::handleFocusClipboardHistorySearch()
{
    if (reactsIn({ ContentViewMode::combined, ContentViewMode::historyOnly }))
        showHistorySearchForShortcut();
}

void ContentView::handleSideEditorFocus(const Notification& notification, FocusTarget target)
{
    if (!reactsIn({ ContentViewMode::combined, ContentViewMode::detailOnly }))
        return;
    const auto request = SideEditorFocusRequest::fromUserInfo(notification.userInfo);
    updateState([&](ContentViewState& state) { state.moveTextSideEditorCursorToEndOnFocusRequest = request.moveCursorToEnd; });
    if (request.selection) {
        Platform::mainScheduler().post([viewModel = QPointer(&m_viewModel), selection = *request.selection] {
            if (viewModel)
                viewModel->setTextSideEditorSelectionRange(selection);
        });
    }
    moveFocus(target);
}

void ContentView::handleGlobalHotkeyRepeat()
{
    if (!reactsIn({ ContentViewMode::combined, ContentViewMode::historyOnly }))
        return;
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
    m_viewModel.setShowSettings(false);
    NotificationCenter::defaultCenter().post(NotificationNames::quorvelShowPreferences);
}

void ContentView::hideSearchWhenQueryCleared()
{
    if (!m_viewModel.historySearchQuery().isEmpty())
        return;
    updateState([](ContentViewState& state) {
        state.showHistorySearchInput = false;
        state.isHistorySearchInputFocused = false;
        state.isHistorySearchFieldEditing = false;
        state.isHistoryFocused = true;
    });
}

void ContentView::showHistorySearchForShortcut()
{
    if (m_mode == ContentViewMode::detailOnly) {
        NotificationCenter::defaultCenter().post(NotificationNames::quorvelRequestFocusClipboardHistorySearch);
        return;
    }
    updateState([](ContentViewState& state) {
        state.showHistorySearchInput = true;
        state.isHistoryFocused = true;
        state.isHistorySearchInputFocused = true;
    });
}

void ContentView::closeHistorySearch()
{
    m_viewModel.setHistorySearchQuery({});
    m_viewModel.setSelectedClipboardIndicesInOrder({});
    m_viewModel.setSelectionAnchorIndex(std::nullopt);
    m_viewModel.reloadSelectionContent();
    updateState([](ContentViewState& state) {
        state.showHistorySearchInput = false;
        state.isHistorySearchInputFocused = false;
        state.isHistorySearchFieldEditing = false;
        state.isHistoryFocused = true;
    });
}

void ContentView::toggleWindowPinning()
{
    const bool pinned = AppSettings::isMainWindowPinned();
    Platform::userDefaults().setValue(QString::fromLatin1(AppSettings::mainWindowPinnedKey), !pinned);
    NotificationCenter::defaultCenter().post(NotificationNames::quorvelMainWindowPinningChanged);
}

void ContentView::resetForFreshShow()
{
    updateState([](ContentViewState& state) {
        state.showHistorySearchInput = false;
        state.selectedSuggestionIndex.reset();
        state.lastCommandNumberShortcutNumber.reset();
        state.lastCommandNumberShortcutDate = TimePoint::min();
        state.lastDeletedIndex.reset();
        state.suppressClipboardItemDoubleClickUntil = TimePoint::min();
        state.pinnedDeleteTooltipIndex.reset();
        state.isCopiedToastVisible = false;
        state.showErrorAlert = false;
        state.showAutoUpdatePrompt = false;
        state.showAIProviderPopover = false;
    });
    m_viewModel.setClipboardHistoryPage(0);
    m_textSideEditorConfirmationKeyMonitor.reset();
    m_viewModel.dismissPromptsAndAlerts(false);
}

void ContentView::handleHistoryRowClick(int index, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool command = modifiers.testFlag(Qt::ControlModifier) && !shift;
    const bool toggling = command || (!shift && m_viewModel.selectedClipboardIndexSet().contains(index));
    m_viewModel.clickClipboardItem(index, shift, toggling);
}

void ContentView::handleHistoryRowDoubleClick(int index)
{
    const bool suppressed = Platform::clock().now() < m_state.suppressClipboardItemDoubleClickUntil;
    const bool justDeleted = m_state.lastDeletedIndex == index;
    updateState([](ContentViewState& state) { state.lastDeletedIndex.reset(); });
    if (!suppressed && !justDeleted)
        runItemActionForCommandNumber(index);
}

void ContentView::runItemActionForCommandNumber(int index)
{
    m_keyboard->runItemActionForCommandNumber(index);
}

void ContentView::handleWindowDidShow(const Notification& notification)
{
    resetForFreshShow();
    const QVariant value = notification.userInfo.value(NotificationUserInfoKeys::wasAlreadyVisible);
    const bool wasAlreadyVisible = value.metaType() == QMetaType::fromType<bool>() && value.toBool();
    if (!(m_settings->isMainWindowPinned() && wasAlreadyVisible) && m_mode != ContentViewMode::detailOnly)
        m_viewModel.selectDefaultClipboardItem(true);
    const std::optional<int> newest = m_viewModel.historySearch().lastVisibleIndex(int(m_viewModel.clipboardHistorySnapshot().size()));
    if (!newest)
        return;
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(showScrollDelayMs), [self = QPointer(this), index = *newest] {
        if (self)
            self->m_historyContent->scrollToHistoryIndexAtTop(index);
    });
}

QString ContentView::itemDateText(TimePoint date)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    return english.toString(QDateTime::fromMSecsSinceEpoch(milliseconds.count()), QStringLiteral("MMM d"));
}

void ContentView::focusHistoryList() { moveFocus(FocusTarget::historyList); }
void ContentView::focusPromptInput() { moveFocus(FocusTarget::promptInput); }
void ContentView::focusNoteEditor() { moveFocus(FocusTarget::noteEditor); }
void ContentView::focusClipboardEditor() { moveFocus(FocusTarget::clipboardEditor); }
void ContentView::focusUpdatedResultEditor() { moveFocus(FocusTarget::updatedResultEditor); }

void ContentView::moveFocus(FocusTarget target)
{
    // Made twice: the field may only become focusable after the turn that showed it.
    auto perform = [self = QPointer(this), target] {
        if (self)
            self->updateState([target](ContentViewState& state) { state.applyFocusMove(target); });
    };
    Platform::mainScheduler().post(perform);
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(focusRepeatDelayMs), perform);
}

void ContentView::applyFocusToWidgets()
{
    if (m_state.isHistoryFocused && m_historyColumn && !m_historyColumn->containsFocus())
        m_historyColumn->setFocus(Qt::OtherFocusReason);
}

void ContentView::syncHistoryFocusFromWidgets()
{
    const bool inside = m_historyColumn->containsFocus();
    if (inside != m_state.isHistoryFocused)
        updateState([inside](ContentViewState& state) { state.isHistoryFocused = inside; });
}

void ContentView::moveSelection(bool down, bool extending)
{
    ClipboardHistorySearchController& search = m_viewModel.historySearch();
    const int length = int(m_viewModel.clipboardHistorySnapshot().size());
    const HistorySelectionStep::VisibleRows rows {
        m_viewModel.visibleHistoryCount(),
        [&](int index) { return search.position(index, length); },
        [&](int position) { return search.historyIndex(position, length); },
        [&] { return search.lastVisibleIndex(length); },
    };
    if (const auto target = HistorySelectionStep::target(m_viewModel.selectedClipboardIndicesInOrder(), down, rows))
        m_viewModel.requestClipboardSelection(*target, extending, false);
}

void ContentView::updateModelActivityOverlay()
{
    if (m_modelActivityOverlay) {
        m_modelActivityOverlay->setActivity(ContentViewLayout::modelActivity(
            m_viewModel.localModelDownloadProgress().has_value(), m_viewModel.localModelLoading()));
    }
}
