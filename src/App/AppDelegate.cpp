#include "AppDelegate.h"

#include "AppURL.h"
#include "ClickThroughPanel.h"
#include "ContentRoadViewModel.h"
#include "DialogFocusReturn.h"
#include "FocusRelays.h"
#include "HotkeyFailureNote.h"
#include "HotkeyManager.h"
#include "HotkeyRoad.h"
#include "InstanceRequest.h"
#include "ModelDownloadNote.h"
#include "PanelDocking.h"
#include "PanelSwitchKeys.h"
#include "PanelVisibility.h"
#include "NoTrayNote.h"
#include "OversizedCopyNote.h"
#include "PreferencesWindow.h"
#include "QuorvelApp.h"
#include "RecoveredHistoryNote.h"
#include "StatusItem.h"
#include "StatusMenu.h"
#include "SystemAutomationManager.h"
#include "TooltipDelayStyle.h"
#include "TrackingFocusManager.h"
#include "UnsavedCopiesNote.h"
#include "UnreadableSettingsNote.h"
#include "UpdateManager.h"
#include "History/ClipboardManager.h"
#include "History/PasteboardCapture.h"
#include "Model/AppModelStore.h"
#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "Model/PanelEvents.h"
#include "Model/SoftwareUpdates.h"
#include "Platform/Clock.h"
#include "Platform/HotkeyRegistrar.h"
#include "Platform/Logging.h"
#include "Platform/JsonFileUserDefaults.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserDefaultsChanges.h"
#include "Platform/WindowSystem.h"
#include "Platform/Workspace.h"
#include "Platform/wayland/WaylandLayerShell.h"
#include "Views/Components/PanelFont.h"
#include "Views/Components/WidgetDialogPresenter.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/ContentViewKeyboard.h"
#include "Views/Main/ContentViewLayout.h"
#include "Views/Main/ContentViewSheets.h"
#include "Views/Main/HistoryColumnContainer.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/LocalModelDownloadText.h"

#include <QApplication>
#include <QCursor>
#include <QKeySequence>
#include <QScreen>
#include <QWindow>

namespace {

const char* const sharingTypeProperty = "quorvelSharingType";

// The front application's selection, through one synthetic copy.
std::optional<HotkeyRoad::Grab> captureSelection(bool leftBehind)
{
    const auto captured = SystemAutomationManager::shared().captureSelectedText(leftBehind);
    if (!captured.text)
        return std::nullopt;
    return HotkeyRoad::Grab { *captured.text, captured.richText };
}

} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
    , m_relays(new FocusRelays(*this, this))
    , m_road(new HotkeyRoad(*this, *m_relays, captureSelection, this))
    , m_hotkeys(new HotkeyManager(Platform::hotkeyRegistrar(), this))
    , m_docking(std::make_unique<PanelDocking>(Platform::windowSystem(), Platform::mainScheduler(), *this,
                                               [this] { return m_visibility->detailPanelNeeded(); }))
    , m_visibility(std::make_unique<PanelVisibility>(Platform::windowSystem(), Platform::mainScheduler(), PanelEvents::shared(), *this,
                                                     m_content, *m_docking))
    , m_notes(std::make_unique<WidgetDialogPresenter>(nullptr))
    , m_hotkeyNote(std::make_unique<HotkeyFailureNote>([this] { showPreferencesWindow(); }))
    , m_noTrayNote(std::make_unique<NoTrayNote>(*m_notes))
{
    // F6 and Ctrl+Tab between the panels, for as long as the delegate lives.
    new PanelSwitchKeys(*this, this);
    connect(m_hotkeys, &HotkeyManager::registrationFailed, this, &AppDelegate::tellHotkeyFailure);
    connect(m_hotkeys, &HotkeyManager::failureChanged, this, [this] {
        if (m_hotkeys->failureMessage().isEmpty())
            m_hotkeyNote->dismiss();
    });
    connect(m_hotkeys, &HotkeyManager::bindingChanged, this, [this] {
        if (m_statusMenu)
            refreshHotkeyMenuItem();
        m_noTrayNote->update(m_hotkeys->keyToPress(AppSettings::currentGlobalHotkey()));
        if (m_preferences)
            m_preferences->model().desktopBindingChanged();
    });
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    // No dock icon to give up on Linux: the panels are skipped by taskbar and pager.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(new TooltipDelayStyle);
    setupStatusItem();
    ClipboardManager::shared().startMonitoring();
    m_unsavedCopies = new UnsavedCopiesNote(ClipboardManager::shared(), Platform::userNotificationCenter(), this);
    new OversizedCopyNote(ClipboardManager::shared(), Platform::userNotificationCenter(), this);
    startFocusTracking();
    SystemAutomationManager::shared().setPanelHost(this);
    registerHotkey();
    m_focusReturn = new DialogFocusReturn(Platform::mainScheduler(), Platform::windowSystem(),
                                          [this] { m_visibility->confirmKeyboardLater(); }, this);

    connect(qApp, &QGuiApplication::focusWindowChanged, this, &AppDelegate::windowBecameKey);
    connect(m_updates.get(), &UpdateManager::pendingScheduledUpdateChanged, this, &AppDelegate::refreshUpdateMenuItem);
    if (ContentViewModel* viewModel = QuorvelApp::sharedViewModel()) {
        connect(viewModel, &ContentViewModel::hotkeyConfigurationChanged, this, &AppDelegate::hotkeyConfigurationDidChange);
        connect(viewModel, &ContentViewModel::windowPinningChanged, this, &AppDelegate::applyPinning);
    }
    connect(&PanelEvents::shared(), &PanelEvents::hideMainWindowsRequested, this, &AppDelegate::hideMainWindows);
    // What the panels drew (backing images, glow frames) is freed when they hide; hand it back to
    // the system once the hide is done, as the app sits in the tray most of the day.
    connect(&PanelEvents::shared(), &PanelEvents::windowDidHide, this,
            [] { Platform::mainScheduler().post([] { Platform::releaseFreeMemory(); }); });

    Platform::mainScheduler().post([self = QPointer<AppDelegate>(this)] {
        if (!self)
            return;
        self->createMainPanel();
        self->showMainWindow(false);
        self->showNoTrayNoteOnce();
        // Above the panels, once they are shown (on the next turn).
        Platform::mainScheduler().post([self] {
            if (self && !self->m_hotkeys->failureMessage().isEmpty())
                self->tellHotkeyFailure(self->m_hotkeys->failureMessage());
        });
        self->m_launched = true;
        UnreadableSettingsNote::showIfNeeded(*self->m_notes, Platform::userDefaults(), JsonFileUserDefaults::defaultFilePath());
        RecoveredHistoryNote::showIfNeeded(*self->m_notes, AppModelStore::shared());
    });
    // Start-up passes through far more memory than it keeps (the history's rows, its search index,
    // the panel's first drawing): hand the rest back once it has settled.
    Platform::mainScheduler().postAfter(startupSettleTime, [] { Platform::releaseFreeMemory(); });
}

void AppDelegate::terminateCleanup()
{
    PanelEvents::shared().disconnect(this);
    disconnect(m_noTrayNoteWait);
    disconnect(m_updates.get(), nullptr, this, nullptr);
    if (ContentViewModel* viewModel = QuorvelApp::sharedViewModel())
        disconnect(viewModel, nullptr, this, nullptr);
    if (m_preferences)
        disconnect(&m_preferences->model(), nullptr, this, nullptr);
    disconnect(qApp, &QGuiApplication::focusWindowChanged, this, nullptr);
    m_hotkeys->unregister();
    ClipboardManager::shared().stopMonitoring();
    ClipboardManager::shared().finishPendingCaptures();
    if (m_unsavedCopies)
        m_unsavedCopies->finish();
    if (TrackingFocusManager* tracker = TrackingFocusManager::installed())
        tracker->stopMonitoring();
}

// The paste target and the source of copies follow the application the user works in.
void AppDelegate::startFocusTracking()
{
    if (!TrackingFocusManager::installed())
        FocusManager::setShared(std::make_unique<TrackingFocusManager>());
    TrackingFocusManager::installed()->startMonitoring();
}

void AppDelegate::registerHotkey()
{
    m_hotkeys->registerHotkey(AppSettings::currentGlobalHotkey(), [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->m_road->handleGlobalHotkey(HotkeyRoad::keyboardAt(Platform::hotkeyRegistrar().keyboardWasOursAtPress()));
    });
}

// Said above the panels, with the way to Preferences; at a first launch the hot-key sheet says it.
void AppDelegate::tellHotkeyFailure(const QString& message)
{
    // Empty when the session has no global hot keys at all; the README says so.
    if (message.isEmpty() || !m_launched || !AppSettingsStore::shared().hotkeyOnboardingCompleted())
        return;
    const bool overPanel = m_panel && m_panel->isVisible();
    m_hotkeyNote->show(overPanel ? *m_panelNotes : *m_notes, message);
}

void AppDelegate::setupStatusItem()
{
    // The menu is the update manager's first user; the settings window and the main panel's
    // question reach it as the shared update checker.
    m_updates = UpdateManager::create();
    SoftwareUpdates::setShared(m_updates.get());
    m_statusMenu = new StatusMenu(this);
    connect(m_statusMenu, &StatusMenu::showWindowRequested, this, &AppDelegate::showWindowFromMenu);
    connect(m_statusMenu, &StatusMenu::preferencesRequested, this, &AppDelegate::showPreferencesFromMenu);
    connect(m_statusMenu, &StatusMenu::quitRequested, this, &AppDelegate::quitApp);
    connect(m_statusMenu, &StatusMenu::checkForUpdatesRequested, m_updates.get(), &UpdateManager::checkForUpdates);
    refreshHotkeyMenuItem();
    refreshUpdateMenuItem();
    m_statusItem = new StatusItem(m_statusMenu->menu(), this);
    connect(m_statusItem, &StatusItem::showWindowRequested, this, &AppDelegate::showWindowFromMenu);
    if (ContentViewModel* viewModel = QuorvelApp::sharedViewModel())
        new ModelDownloadNote(viewModel->requests().localModel(), [viewModel = QPointer(viewModel)] { if (viewModel) viewModel->requests().stopProcessing(); },
                              *m_statusMenu, *m_statusItem, Platform::userNotificationCenter(),
                              [this] { return isPanelVisible(Panel::main) || isPanelVisible(Panel::detail); }, this);
}

void AppDelegate::refreshHotkeyMenuItem()
{
    // Where no program may take a key, a shortcut of the desktop's own runs us: no chord to show.
    // Where the desktop binds the key, its binding.
    const HotkeyRegistrar& registrar = Platform::hotkeyRegistrar();
    if (!registrar.offersGlobalHotkeys())
        m_statusMenu->showWindowItem()->setShortcut({});
    else if (!registrar.desktopBinding().isEmpty())
        m_statusMenu->showWindowItem()->setShortcut(QKeySequence::fromString(registrar.desktopBinding(), QKeySequence::PortableText));
    else
        m_statusMenu->setHotkey(AppSettings::currentGlobalHotkey());
}

void AppDelegate::refreshUpdateMenuItem() { m_statusMenu->setUpdatePending(m_updates->hasPendingScheduledUpdate()); }

void AppDelegate::hotkeyConfigurationDidChange()
{
    registerHotkey();
    refreshHotkeyMenuItem();
}

void AppDelegate::showWindowFromMenu()
{
    // The program that held the hot key may have let it go.
    m_hotkeys->retryRefused();
    deliverGrabbedText(QString(), std::nullopt);
    showMainWindow(false);
}

void AppDelegate::showPreferencesFromMenu() { showPreferencesWindow(); }

void AppDelegate::quitApp() { QuorvelApp::quit(); }

void AppDelegate::showPreferencesWindow()
{
    if (!m_preferences) {
        if (!QuorvelApp::sharedViewModel()) {
            showMainWindow(false);
            Platform::mainScheduler().postAfter(std::chrono::milliseconds(300), [self = QPointer<AppDelegate>(this)] {
                if (self)
                    self->showPreferencesWindow();
            });
            return;
        }
        createPreferencesWindow();
    }
    // Opened from a panel, the window hands the keyboard back to it when it closes.
    QWidget* active = QApplication::activeWindow();
    if (active == m_panel.get() || active == m_detailPanel.get())
        m_preferencesOpener = active;
    else if (active != m_preferences.get())
        m_preferencesOpener = nullptr;
    m_preferences->setLevel(preferencesLevel(true));
    applyScreenCaptureSharing();
    if (!m_preferences->isVisible())
        m_preferences->fitToScreen();
    m_preferences->show();
    m_preferences->raise();
    m_preferences->activateWindow();
    m_preferencesActivationPending = true;
    m_preferences->setEscapeMonitorInstalled(true);
    m_preferences->model().windowDidShow();
}

void AppDelegate::createPreferencesWindow()
{
    SettingsFormModel::Environment environment;
    environment.close = [this] { closePreferencesWindow(); };
    environment.changeHotkey = [this](const GlobalHotkey& hotkey) { return m_hotkeys->changeHotkey(hotkey); };
    environment.desktopBinding = [] { return Platform::hotkeyRegistrar().desktopBinding(); };
    // Through the view model, so the cleared entries' prompts and results go with them.
    environment.clearClipboardHistory = [] {
        if (ContentViewModel* viewModel = QuorvelApp::sharedViewModel())
            viewModel->clearClipboardHistory();
        else
            ClipboardManager::shared().clearUnpinned();
    };
    environment.quit = [] { QuorvelApp::quit(); };
    environment.resumeLocalModelDownload = [](const QString& modelId) {
        if (ContentViewModel* viewModel = QuorvelApp::sharedViewModel())
            viewModel->requests().downloadLocalModel(modelId);
    };
    m_preferences = std::make_unique<PreferencesWindow>(std::move(environment));
    connect(&m_preferences->model(), &SettingsFormModel::hotkeyConfigurationChanged, this, &AppDelegate::hotkeyConfigurationDidChange);
    connect(&m_preferences->model(), &SettingsFormModel::screenCaptureVisibilityChanged, this, &AppDelegate::applyScreenCaptureSharing);
    preferencesWindow = m_preferences.get();
    followLocalModelActivity();
    // Centred once, at the size the screen leaves it; later showings keep the place the user left it at.
    m_preferences->fitToScreen();
    QRect frame(QPoint(), m_preferences->size().grownBy(PreferencesWindow::unknownFrame));
    frame.moveCenter(m_preferences->screen()->availableGeometry().center());
    m_preferences->move(frame.topLeft());
}

void AppDelegate::closePreferencesWindow()
{
    if (m_preferences) {
        const bool hadKeyboard = m_preferences->isActiveWindow();
        QWidget* target = hadKeyboard ? preferencesReturnTarget() : nullptr;
        // Before the window goes: the window manager would first pass the keyboard to another
        // program, where the next keys would land.
        if (target)
            Platform::windowSystem().passKeyboard(target->windowHandle());
        m_preferences->setEscapeMonitorInstalled(false);
        m_preferences->hide();
        m_preferences->setLevel(preferencesLevel(m_preferences->isVisible()));
        if (target && m_focusReturn)
            m_focusReturn->returnKeyboard(target, m_preferences->internalWinId());
        m_preferences->model().windowDidHide();
    }
    // However it closed, a hot key another program held is tried again: it may have let it go.
    m_hotkeys->retryRefused();
}

// The on-device model's downloads as the preferences window lists the models.
void AppDelegate::followLocalModelActivity()
{
    ContentViewModel* viewModel = QuorvelApp::sharedViewModel();
    if (!viewModel)
        return;
    const auto update = [this, viewModel] {
        AIProviderFormModel::DownloadActivity activity;
        activity.busy = viewModel->requests().isProcessing();
        activity.modelId = viewModel->requests().localModel().modelId().value_or(QString());
        if (const OptionalDownloadProgress& progress = viewModel->requests().localModel().downloadProgress())
            activity.progressLine = LocalModelDownloadText::progressLine(*progress);
        m_preferences->model().provider().setDownloadActivity(activity);
    };
    connect(&viewModel->requests(), &RequestRunner::isProcessingChanged, m_preferences.get(), update);
    connect(&viewModel->requests().localModel(), &LocalModelIndicator::downloadProgressChanged, m_preferences.get(), update);
    update();
}

// The panel that opened the window, else the main panel; none when the panels are down.
QWidget* AppDelegate::preferencesReturnTarget() const
{
    if (m_preferencesOpener && m_preferencesOpener->isVisible())
        return m_preferencesOpener.data();
    return m_panel && m_panel->isVisible() ? m_panel.get() : nullptr;
}

// One step above the pinned panels while they float and the window is up.
WindowLevel AppDelegate::preferencesLevel(bool shown)
{
    return AppSettings::isMainWindowPinned() && shown ? WindowLevel::aboveFloating : WindowLevel::normal;
}

// The first launch asks one thing at a time: the hot-key sheet, then the update question, then
// this note, which names the hot key chosen.
void AppDelegate::showNoTrayNoteOnce()
{
    if (!AppSettingsStore::shared().hotkeyOnboardingCompleted() || SoftwareUpdates::shouldAskAboutAutomaticChecks()) {
        if (!m_noTrayNoteWait)
            m_noTrayNoteWait = connect(&UserDefaultsChanges::shared(), &UserDefaultsChanges::changed, this, &AppDelegate::showNoTrayNoteOnce);
        return;
    }
    disconnect(std::exchange(m_noTrayNoteWait, {}));
    if (!m_statusItem->isAvailable())
        m_noTrayNote->showOnce(m_hotkeys->keyToPress(AppSettings::currentGlobalHotkey()));
}

void AppDelegate::deliverGrabbedText(const QString& text, const std::optional<ClipboardRichText>& richText)
{
    m_road->deliverGrabbedText(text, richText);
}

void AppDelegate::showMainWindow(bool reposition) { m_road->showMainWindow(reposition); }

void AppDelegate::performShowMainWindow(bool reposition) { m_road->performShowMainWindow(reposition); }

ClickThroughPanel* AppDelegate::panelWidget(Panel panel) const
{
    return panel == Panel::main ? m_panel.get() : m_detailPanel.get();
}

bool AppDelegate::isPanelVisible(Panel panel) const
{
    const ClickThroughPanel* widget = panelWidget(panel);
    return widget && widget->isVisible();
}

bool AppDelegate::isPanelActive(Panel panel) const
{
    const ClickThroughPanel* widget = panelWidget(panel);
    return widget && widget->isActiveWindow();
}

bool AppDelegate::takesTypedText(Panel panel) const
{
    // Qt may count a panel active once it asked for the keyboard; keys go where the window system
    // has put it (on Wayland, a moment later).
    if (!isPanelActive(panel) || QGuiApplication::focusWindow() != panelWidget(panel)->windowHandle())
        return false;
    if (panel == Panel::main) {
        // The panel's own key handler sends letters to the search while its history has the focus.
        const auto* view = qobject_cast<const ContentView*>(m_panel->contentWidget());
        return view && (view->state().isHistoryFocused || view->state().isHistorySearchInputFocused);
    }
    const QWidget* focused = QApplication::focusWidget();
    return focused && panelWidget(panel)->isAncestorOf(focused)
        && ContentViewKeyboard::textFocusOf(focused) == ContentViewKeyboard::TextFocus::editableText;
}

bool AppDelegate::hasFreeKeyboard() const
{
    return QGuiApplication::focusWindow() && !Platform::workspace().otherFrontmostApplication()
        && !Platform::windowSystem().isLeftButtonDown();
}

void AppDelegate::makeKeyAndOrderFront(Panel panel)
{
    ClickThroughPanel* widget = panelWidget(panel);
    if (!widget)
        return;
    widget->show();
    widget->raise();
    // A panel under a sheet of its own would take keys it cannot use; some window managers
    // (xfwm4) give it them all the same.
    QWidget* keyWindow = modalDialogOf(widget);
    if (keyWindow) {
        keyWindow->raise();
        if (m_focusReturn)
            m_focusReturn->keyboardAskedFor(keyWindow);
    }
    (keyWindow ? keyWindow : widget)->activateWindow();
    if (WaylandLayerShell* layers = WaylandLayerShell::shared())
        layers->giveKeyboard((keyWindow ? keyWindow : widget)->windowHandle());
    m_visibility->panelActivationRequested();
}

QWidget* AppDelegate::modalDialogOf(const QWidget* panel)
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->isVisible() && modal->parentWidget() && modal->parentWidget()->window() == panel ? modal
                                                                                                             : nullptr;
}

void AppDelegate::windowBecameKey(QWindow* window)
{
    if (!window)
        m_keyboardOursSince.reset();
    else if (!m_keyboardOursSince)
        m_keyboardOursSince = Platform::clock().uptime();
    // A popup (a list, a menu, the provider popover) holds the keyboard for its window a moment:
    // no focus placement may follow it, or the detail panel would be raised over that window.
    if (!window || window->type() == Qt::Popup)
        return;
    m_preferencesActivationPending = false;
    if (window == mainPanelWindow() || window == detailPanelWindow()) {
        m_visibility->panelBecameKey();
        // The window manager gave a panel the keyboard (a click on it) while its sheet is up: the
        // sheet takes it, on the next turn, once the window manager is done with this change.
        if (QWidget* sheet = modalDialogOf(panelWidget(window == mainPanelWindow() ? Panel::main : Panel::detail))) {
            Platform::mainScheduler().post([sheet = QPointer<QWidget>(sheet)] {
                if (sheet && sheet->isVisible() && !sheet->isActiveWindow()) {
                    sheet->raise();
                    // Straight from the panel: a request of ours may be older than the window
                    // manager's last change of focus, and the X server ignores such a change.
                    if (!Platform::windowSystem().passKeyboard(sheet->windowHandle()))
                        sheet->activateWindow();
                }
            });
        }
    }
    m_relays->windowBecameKey(windowIdentifier(window), window->modality() == Qt::WindowModal);
    // Activation comes after the show that asked for it: the detail panel follows once it has.
    m_visibility->scheduleDetailPanelUpdate();
}

QString AppDelegate::windowIdentifier(const QWindow* window) const
{
    if (window == mainPanelWindow())
        return QString::fromLatin1(mainWindowIdentifier);
    if (window == detailPanelWindow())
        return QString::fromLatin1(detailWindowIdentifier);
    if (window == preferencesWindowHandle())
        return QString::fromLatin1(preferencesWindowIdentifier);
    return {};
}

bool AppDelegate::isPreferencesWindowVisible() const { return preferencesWindow && preferencesWindow->isVisible(); }

bool AppDelegate::isDialogUp() const
{
    WindowSystem& windows = Platform::windowSystem();
    const QWindow* modal = windows.modalWindow();
    QWindow* preferences = preferencesWindowHandle();
    // Preferences counts from the request that opens it: some window managers (xfwm4) make it
    // active only after a relay that a panel's activation started a moment before has run.
    const bool preferencesUp = preferences && preferences->isVisible()
        && (windows.activeWindow() == preferences || m_preferencesActivationPending);
    return (modal && modal->isVisible()) || preferencesUp;
}

void AppDelegate::rememberPasteTarget()
{
    if (TrackingFocusManager* tracker = TrackingFocusManager::installed())
        tracker->updateFrontApp();
}

bool AppDelegate::isMainPanelPresented() const { return m_visibility->isMainPanelPresented(); }

void AppDelegate::setMainPanelPresented(bool presented) { m_visibility->setMainPanelPresented(presented); }

void AppDelegate::updateDetailPanel() { m_visibility->updateDetailPanel(); }

bool AppDelegate::ensureMainPanel()
{
    createMainPanel();
    return m_panel != nullptr;
}

RoadViewModel* AppDelegate::viewModel() { return ContentRoadViewModel::current(); }

QWindow* AppDelegate::mainPanelWindow() const { return m_panel ? m_panel->windowHandle() : nullptr; }

QWindow* AppDelegate::detailPanelWindow() const { return m_detailPanel ? m_detailPanel->windowHandle() : nullptr; }

QWindow* AppDelegate::preferencesWindowHandle() const
{
    return preferencesWindow ? preferencesWindow->windowHandle() : nullptr;
}

// Beside the pointer on the screen under it (in the middle of the primary screen where the desktop
// does not tell the pointer), the detail panel docked against it.
void AppDelegate::positionPanels()
{
    if (QWindow* main = mainPanelWindow())
        m_docking->positionPanels(main);
}

void AppDelegate::hideMainWindows() { m_visibility->hideMainWindows(); }

void AppDelegate::openURLs(const QStringList& urls)
{
    for (const QString& url : urls) {
        switch (AppURL::action(url)) {
        case AppURL::Action::show:
            showMainWindow(true);
            break;
        case AppURL::Action::preferences:
            showPreferencesWindow();
            break;
        case AppURL::Action::none:
            break;
        }
    }
}

std::optional<QString> AppDelegate::fixText(const QString& text, const QString& html)
{
    if (text.isEmpty())
        return noTextSelectedMessage();
    // The same bound as for a copy: other programs may send anything.
    if (text.size() > PasteboardCapture::maxTextCharacters)
        return QStringLiteral("The text is larger than 16 MB.");
    qCDebug(lcApp) << "A text to fix came from a later start:" << text.size() << "characters";
    const bool htmlFits = html.size() <= PasteboardCapture::maxTextCharacters;
    if (!htmlFits)
        qCInfo(lcApp) << "The HTML sent with a text to fix is above 16 MB: only its plain text is kept";
    const auto richText = html.isEmpty() || !htmlFits || !AppSettingsStore::shared().richTextSupportEnabled()
        ? std::nullopt
        : ClipboardRichText::create(std::nullopt, std::nullopt, html.toUtf8());
    Platform::mainScheduler().post([self = QPointer<AppDelegate>(this), text, richText] {
        if (!self)
            return;
        self->deliverGrabbedText(text, richText);
        self->showMainWindow(false);
    });
    return std::nullopt;
}

std::optional<QString> AppDelegate::handleInstanceRequest(const InstanceRequest& request)
{
    openURLs(request.urls);
    if (request.hotkey)
        m_road->handleGlobalHotkey(HotkeyRoad::keyboardAt(request.hotkeyPressedAt, m_keyboardOursSince));
    if (request.fixText)
        return fixText(request.fixText->text, request.fixText->html);
    if (request.isEmpty())
        showMainWindow(false);
    return std::nullopt;
}

int AppDelegate::mainPanelWidth()
{
    return HistoryColumnContainer::columnWidth() + 2 * ContentViewLayout::rootPadding;
}

QString AppDelegate::noTextSelectedMessage() { return QStringLiteral("No text selected."); }

void AppDelegate::createMainPanel()
{
    if (m_panel || !QuorvelApp::sharedViewModel())
        return;
    m_panel = std::make_unique<ClickThroughPanel>(QString::fromLatin1(mainWindowIdentifier),
                                                  QSize(mainPanelWidth(), panelHeight), mainPanelWidth());
    m_panelNotes = std::make_unique<WidgetDialogPresenter>(m_panel.get());
    PanelFont::onChange(m_panel.get(), [panel = m_panel.get()] { panel->setFixedWidth(mainPanelWidth()); });
    // The relays hear a view's focus request before the views do.
    m_relays->follow(QuorvelApp::sharedViewModel()->panelFocus());
    auto* view = new ContentView(ContentViewMode::historyOnly, *QuorvelApp::sharedViewModel());
    connect(view, &ContentView::preferencesRequested, this, &AppDelegate::showPreferencesWindow);
    ContentViewSheets::ShellHooks& sheets = view->sheets()->shellHooks();
    sheets.openAccessibilitySettings = [] { SystemAutomationManager::shared().openAccessibilitySettings(); };
    // A refusal is always of the stored hot key: every registration registers that one.
    sheets.refusedHotkey = [hotkeys = QPointer(m_hotkeys)]() -> std::optional<std::pair<GlobalHotkey, QString>> {
        if (!hotkeys || hotkeys->failureMessage().isEmpty())
            return std::nullopt;
        return std::pair { AppSettings::currentGlobalHotkey(), hotkeys->failureMessage() };
    };
    m_panel->setContentWidget(view);
    m_panel->setLevel(pinnedLevel());
    configurePanelWindow(m_panel.get());
    m_panel->setCloseButtonVisible(true);
    ContentViewModel* viewModel = QuorvelApp::sharedViewModel();
    for (auto changed : { &ContentViewModel::grabbedTextChanged, &ContentViewModel::originalTextChanged,
                          &ContentViewModel::selectedClipboardIndicesInOrderChanged })
        connect(viewModel, changed, m_visibility.get(), &PanelVisibility::scheduleDetailPanelUpdate);
    connect(&viewModel->sideEditors(), &SideEditorDrafts::modeChanged, m_visibility.get(), &PanelVisibility::scheduleDetailPanelUpdate);
}

void AppDelegate::createDetailPanel()
{
    if (m_detailPanel || !QuorvelApp::sharedViewModel())
        return;
    m_detailPanel = std::make_unique<ClickThroughPanel>(QString::fromLatin1(detailWindowIdentifier),
                                                        QSize(detailPanelWidth, panelHeight), std::nullopt);
    auto* detail = new ContentView(ContentViewMode::detailOnly, *QuorvelApp::sharedViewModel());
    connect(detail, &ContentView::preferencesRequested, this, &AppDelegate::showPreferencesWindow);
    // Copies made in the detail panel are said at the top of the main panel.
    if (auto* main = m_panel ? qobject_cast<ContentView*>(m_panel->contentWidget()) : nullptr)
        connect(detail, &ContentView::copiedElsewhere, main, &ContentView::showCopiedToast);
    m_detailPanel->setContentWidget(detail);
    m_detailPanel->setLevel(pinnedLevel());
    configurePanelWindow(m_detailPanel.get());
}

void AppDelegate::configurePanelWindow(ClickThroughPanel* panel)
{
    applySharingType(panel);
    connect(panel, &ClickThroughPanel::closeRequested, this, &AppDelegate::hideMainWindows);
}

WindowLevel AppDelegate::pinnedLevel()
{
    return AppSettings::isMainWindowPinned() ? WindowLevel::floating : WindowLevel::normal;
}

void AppDelegate::applyPinning()
{
    const WindowLevel level = pinnedLevel();
    for (ClickThroughPanel* panel : { m_panel.get(), m_detailPanel.get() }) {
        if (panel)
            panel->setLevel(level);
    }
    if (m_preferences)
        m_preferences->setLevel(preferencesLevel(m_preferences->isVisible()));
}

void AppDelegate::applySharingType(QWidget* window)
{
    const auto type = AppSettingsStore::shared().hideQuorvelFromScreenCapture() ? WindowSharingType::none
                                                                                : WindowSharingType::readWrite;
    window->setProperty(sharingTypeProperty, int(type));
}

WindowSharingType AppDelegate::sharingType(const QWidget* window)
{
    return WindowSharingType(window->property(sharingTypeProperty).toInt());
}

// Sheets and modal dialogs are top-level widgets too.
void AppDelegate::applyScreenCaptureSharing()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        applySharingType(window);
}
