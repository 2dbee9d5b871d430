/*
 * Brings the launched shell, and a settings form standing on its own, into chosen states and takes
 * a picture of each. A test sets up a ShellFixture, drives the view model or the form, and hands
 * the widget to a helper. save() and saveDialog() copy an area of the screen, saveForm() renders
 * the form itself, and all three end in keep(), which checks the picture and may write it. Each
 * alert raised for a picture is answered before the next one is asked for. Palette and font belong
 * to the whole application, so a test that changes them puts them back at its end.
 */
#include "App/AppDelegate.h"
#include "App/ClickThroughPanel.h"
#include "App/HotkeyFailureNote.h"
#include "AI/ClaudeService.h"
#include "AI/GeminiService.h"
#include "AI/ProviderHttp.h"
#include "App/PreferencesWindow.h"
#include "App/StatusMenu.h"
#include "History/ClipboardManager.h"
#include "Model/AppSettingsStore.h"
#include "InMemoryHotkeyRegistrar.h"
#include "InMemoryKeychain.h"
#include "InMemoryLoginItem.h"
#include "Platform/Platform.h"
#include "DarkPalette.h"
#include "ScreenshotTheme.h"
#include "ShellFixture.h"
#include "Views/Components/MessageDialog.h"
#include "Views/Settings/SettingsView.h"
#include "TemporaryXdg.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/LocalModelDownloadText.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

// The settings form's alert on screen over `window`, if any.
static MessageDialog* shownAlert(const QWidget* window)
{
    // The search starts at the top-level window, so a view nested in a window also finds an alert
    // parented elsewhere in it. findChildren() returns hidden dialogs too, hence the visibility
    // check.
    for (MessageDialog* dialog : window->window()->findChildren<MessageDialog*>()) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Pictures of the shell's windows as the desktop shows them, for a person to look at. They go to
// $QUORVEL_SCREENSHOT_DIR when it is set.
class tst_ShellScreenshotsX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Not a test: Qt Test calls this slot after each test function, also after a failed one.
    void cleanup();
    void windows();
    void preferences();
    void preferencesSections();
    void largeFont();

private:
    // The helpers check with QVERIFY, which on failure returns from the helper alone. The calling
    // test is marked failed but goes on, so its later steps still run.
    void save(QWidget* window, const QString& name);
    void keep(const QPixmap& picture, const QString& name);
    void saveDialog(PreferencesWindow* window, const QString& name);
    void saveForm(SettingsView* view, const QString& name);
};

// The notes a launch may show (no tray, a refused hot key) are our top-level windows: they go
// with the test that made them.
void tst_ShellScreenshotsX11::cleanup()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("noTrayNote") || window->objectName() == QLatin1String(HotkeyFailureNote::objectName))
            window->close();
    }
    // Widgets that went through deleteLater() are destroyed here and not at some later turn of the
    // event loop, so the next test does not find them among the top-level widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_ShellScreenshotsX11::save(QWidget* window, const QString& name)
{
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::qWait(200); // let the window manager finish placing it before the picture
    // The frame geometry takes in the window manager's title bar and borders. Window 0 stands for
    // the whole screen, so the picture holds whatever is visible in that rectangle: a sheet over
    // the window is in it, and so is any other window that covers it.
    const QRect frame = window->frameGeometry();
    keep(window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()), name);
}

void tst_ShellScreenshotsX11::keep(const QPixmap& picture, const QString& name)
{
    // Checked before the folder is looked up, so a failed grab fails the test even when no
    // pictures are kept.
    QVERIFY(!picture.isNull());
    const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    // The folder has to exist already: QPixmap::save() does not create it, and the check then
    // fails.
    if (!folder.isEmpty())
        QVERIFY(picture.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

void tst_ShellScreenshotsX11::windows()
{
    ShellFixture fixture;
    ContentViewModel& viewModel = fixture.makeViewModel();
    for (const QString& text : { QStringLiteral("Meeting moved to Thursday 3 pm"),
                                 QStringLiteral("https://example.org/quarterly-report"),
                                 QStringLiteral("Thanks for the quick turnaround!\nBest, Sam"),
                                 QStringLiteral("teh quick brown fox jumsp over the lazy dog") })
        ClipboardManager::shared().addOrBump(ClipboardItem(text), std::nullopt, false, false);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();

    // The list is taken once, before save() runs the event loop and windows come and go. With no
    // such note on screen the loop takes no picture.
    const auto notes = QApplication::topLevelWidgets();
    for (QWidget* w : notes) {
        if (w->objectName() == QLatin1String("noTrayNote")) {
            w->move(700, 300);
            save(w, QStringLiteral("no-tray-note"));
            w->close();
        }
    }

    viewModel.setOriginalText(QStringLiteral("teh quick brown fox jumsp over the lazy dog"));
    ClickThroughPanel* main = delegate.panel();
    delegate.createDetailPanel(); // as once it has something to show
    ClickThroughPanel* detail = delegate.detailPanel();
    main->move(200, 200);
    // Side by side with a gap of 4, so that neither panel covers the other in a grab. A main panel
    // 400 wide at x = 200 puts this one at 604.
    detail->move(main->x() + main->width() + 4, 200);
    detail->show();
    save(main, QStringLiteral("main-panel"));
    save(detail, QStringLiteral("detail-panel"));

    // The desktop's dark palette.
    const QPalette light = QApplication::palette();
    // Set for the whole application, so the open panels repaint while save() waits. The light
    // palette has to be back before the tray menu's picture below.
    QApplication::setPalette(darkPalette());
    save(main, QStringLiteral("main-panel-dark"));
    save(detail, QStringLiteral("detail-panel-dark"));
    QApplication::setPalette(light);

    QMenu* menu = delegate.statusMenu()->menu();
    // popup() returns at once, where exec() would block until the menu closed and leave no chance
    // to take the picture.
    menu->popup(QPoint(1500, 30));
    save(menu, QStringLiteral("tray-menu"));
    menu->hide();

    // A download under way: its sheet over the detail panel, and the tray's menu while it runs.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    viewModel.requests().setIsProcessing(true);
    // The four figures fit together: (2,100,000,000 − 812,000,000) / 2,350,000 is about 548, the
    // last value. Change them together, or the picture shows a progress that does not add up.
    viewModel.requests().localModel().setDownloadProgress(LocalModelDownloadProgressInfo { 812'000'000, 2'100'000'000, 2'350'000.0, 548.0 });
    // Made from the progress just set, so the tray's line and the sheet show the same figures. The
    // optional may be dereferenced only because it was filled on the line before.
    const QString line = LocalModelDownloadText::progressLine(*viewModel.requests().localModel().downloadProgress());
    delegate.statusMenu()->setDownloadProgress(line);
    for (const bool dark : { false, true }) {
        const ScreenshotTheme theme(dark);
        save(detail, QStringLiteral("detail-panel-download") + theme.suffix());
        menu->popup(QPoint(1300, 30));
        save(menu, QStringLiteral("tray-menu-download") + theme.suffix());
        menu->hide();
    }
    // Ends the pretended download before the delegate is torn down.
    viewModel.requests().localModel().setDownloadProgress(std::nullopt);
    viewModel.requests().setIsProcessing(false);
}

// The preferences window in both palettes, and each of its alerts.
void tst_ShellScreenshotsX11::preferences()
{
    ShellFixture fixture;
    fixture.makeViewModel();
    // 120 different entries, more than the limit of 100 typed into the form below: saving would
    // drop 20 of them, which is what raises the trim alert.
    for (int i = 0; i < 120; ++i)
        ClipboardManager::shared().addOrBump(ClipboardItem(QStringLiteral("entry %1").arg(i)), std::nullopt, false, false);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    const QPalette light = QApplication::palette();
    // One delegate, and so one window and form, serves both passes. What a pass changes has to be
    // undone before the next, or the dark pictures show other states than the light ones.
    for (const auto& [palette, suffix] : { std::pair(light, QString()), std::pair(darkPalette(), QStringLiteral("-dark")) }) {
        QApplication::setPalette(palette);
        delegate.showPreferencesWindow();
        PreferencesWindow* window = delegate.preferences();
        save(window, QStringLiteral("preferences") + suffix);

        SettingsFormModel& form = window->model();
        form.setMaxItemsText(QStringLiteral("100"));
        form.saveSettings(true);
        saveDialog(window, QStringLiteral("preferences-reduce-history") + suffix);
        // The answer names the kind of alert it is for and the text of the button. Cancel leaves
        // the history whole, so the second pass has its 120 entries to trim again.
        form.answerDialog(SettingsDialog::Kind::clipboardTrim, QStringLiteral("Cancel"));
        form.requestClearHistory();
        saveDialog(window, QStringLiteral("preferences-clear-history") + suffix);
        form.answerDialog(SettingsDialog::Kind::clearHistory, QStringLiteral("Cancel"));
        // Above the 120 entries, so the saves further down do not stop at the trim alert again.
        form.setMaxItemsText(QStringLiteral("1000"));
        for (const quint32 mask : { GlobalHotkey::commandMask, GlobalHotkey::shiftMask })
            form.setHotkeyUses(mask, false);
        save(window, QStringLiteral("preferences-hotkey-warning") + suffix);
        // Has to come before the save that asks for it. Key code 40 with the command and option
        // masks must come out as this same Ctrl+Alt+K, or the shortcut is not refused and there is
        // no alert to picture.
        fixture.hotkeys().setTakenByOtherProgram(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
        form.setHotkeyKeyCode(40);
        form.setHotkeyUses(GlobalHotkey::commandMask, true);
        form.setHotkeyUses(GlobalHotkey::optionMask, true);
        form.saveSettings(true);
        saveDialog(window, QStringLiteral("preferences-shortcut-unavailable") + suffix);
        form.answerDialog(SettingsDialog::Kind::settingsAlert, QStringLiteral("OK"));
        AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("custom_key"));
        form.loadSettings();
        // The keys arrive after loadSettings() has returned. The save waits for them, so that it
        // finds a key missing and not merely still loading.
        QTRY_VERIFY(form.keysLoaded());
        form.saveSettings(true);
        saveDialog(window, QStringLiteral("preferences-key-required") + suffix);
        form.answerDialog(SettingsDialog::Kind::settingsAlert, QStringLiteral("Cancel"));
        // Both passes start with the local provider stored.
        AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("local"));
        delegate.closePreferencesWindow();
    }
    QApplication::setPalette(light);
}

// The whole form, also what lies below the window's fold.
void tst_ShellScreenshotsX11::saveForm(SettingsView* view, const QString& name)
{
    // Gives pending layout and model updates time to reach the widgets before they are rendered.
    QTest::qWait(50);
    // Renders the scroll area's content widget at its full size and does not copy the screen.
    // Window frame, scroll bar and alerts are therefore not in these pictures.
    keep(view->widget()->grab(), name);
}

// Each section of the form in the states worth seeing: local models none and two, each own-key
// vendor with its list, loading, a failed list and the plain-http warning, and the clean-up.
void tst_ShellScreenshotsX11::preferencesSections()
{
    ShellFixture fixture;
    fixture.makeViewModel();
    TemporaryXdg xdg;
    qputenv("TMPDIR", xdg.root().toUtf8());
    // Runs on every way out, also when a failed QVERIFY returns early, and before the folder's
    // owner `xdg` is destroyed.
    const auto restoreTemp = qScopeGuard([] { qunsetenv("TMPDIR"); });
    // Platform takes ownership; the plain pointer is kept to switch failures on and off below. It
    // is good only while this keychain stays installed.
    auto* keychain = new InMemoryKeychain;
    Platform::setKeychain(std::unique_ptr<Keychain>(keychain));
    Platform::setLoginItem(std::make_unique<InMemoryLoginItem>());
    // Short, so that the request left stalled below ends well within the 10 seconds allowed for
    // it.
    ProviderHttp::setTimeout(std::chrono::seconds(1));
    TestHttpServer server;
    bool failing = false;
    bool stalling = false;
    // The flags are captured by reference and read for each request, so switching one affects the
    // requests that follow. Stalling is looked at first and wins over failing.
    server.setHandler([&](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
        if (stalling)
            return TestHttpServer::Reply::stalled();
        if (failing)
            return TestHttpServer::Reply::json(401, "{}");
        // The path tells the services apart: the Gemini service gets a base address with /v1beta
        // below, and its list has another shape. One list with both gpt and claude ids serves the
        // others.
        if (request.path.startsWith(QLatin1String("/v1beta")))
            return TestHttpServer::Reply::json(200, R"({"models":[{"name":"models/gemini-2.5-pro","supportedGenerationMethods":["generateContent"]}]})");
        return TestHttpServer::Reply::json(200, R"({"data":[{"id":"gpt-5"},{"id":"gpt-5-mini"},{"id":"claude-sonnet-4"}]})");
    });
    ClaudeService::setServiceBaseURL(server.url());
    GeminiService::setServiceBaseURL(QUrl(server.url().toString() + QStringLiteral("/v1beta/")));

    const QPalette light = QApplication::palette();
    for (const auto& [palette, suffix] : { std::pair(light, QString()), std::pair(darkPalette(), QStringLiteral("-dark")) }) {
        QApplication::setPalette(palette);
        AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("local"));
        AppSettings::setOpenAICompatibleBaseURL(server.url().toString() + QStringLiteral("/v1"));
        SettingsFormModel::Environment environment;
        // Does nothing, so showing a partly downloaded model cannot start a real download.
        environment.resumeLocalModelDownload = [](const QString&) {};
        // Declared before the view that refers to it, so it is destroyed after it. The view is a
        // top-level window here, with no PreferencesWindow around it.
        SettingsFormModel form(std::move(environment));
        SettingsView view(form);
        view.resize(680, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        form.loadSettings();
        QTRY_VERIFY(form.keysLoaded());
        saveForm(&view, QStringLiteral("settings-local-none") + suffix);
        for (const auto& [id, bytes] : { std::pair("mlx-community/Qwen3.5-2B-6bit", 1800000000LL), std::pair("org/other-model", 420000000LL) }) {
            const QString folder = xdg.cacheHome() + QStringLiteral("/Quorvel/models/") + QLatin1String(id);
            writeFile(folder + QStringLiteral("/config.json"), QByteArray("{}"));
            // The folder must exist by now, since QFile does not create folders. resize() sets the
            // length without writing data, so on a file system with sparse files 1.8 GB costs next
            // to no space or time.
            QFile weights(folder + QStringLiteral("/model.safetensors"));
            QVERIFY(weights.open(QIODevice::WriteOnly) && weights.resize(bytes));
        }
        // The files were written behind the form's back; it has to be told to look again.
        form.provider().refreshDownloadedModels();
        saveForm(&view, QStringLiteral("settings-local-two") + suffix);
        // A download that stopped part-way, then going on.
        const QString partial = xdg.cacheHome() + QStringLiteral("/Quorvel/models/org/partial-model");
        writeFile(partial + QStringLiteral("/config.json"), QByteArray("{}"));
        QVERIFY(QDir().mkpath(partial + QStringLiteral("/.cache/quorvel/download")));
        // The model has its config.json, but its weights exist only as this unfinished file, which
        // makes it the part-way case.
        QFile unfinished(partial + QStringLiteral("/.cache/quorvel/download/model.safetensors.0123abcd.incomplete"));
        QVERIFY(unfinished.open(QIODevice::WriteOnly) && unfinished.resize(812000000LL));
        unfinished.close();
        form.provider().refreshDownloadedModels();
        saveForm(&view, QStringLiteral("settings-local-partial") + suffix);
        // The text is given ready-made and has to match the file above: 812,000,000 bytes are
        // 812.0 MB, and 812 / 1900 is about 42.7 percent, written as 42%.
        form.provider().setDownloadActivity({ true, QStringLiteral("org/partial-model"),
                                              QStringLiteral("Downloading model: 42% (812.0 MB of 1.9 GB)") });
        saveForm(&view, QStringLiteral("settings-local-downloading") + suffix);
        form.provider().setDownloadActivity({});
        // Removed and then refreshed, in that order, so that the deletion question below gets one
        // of the two complete models.
        QDir(partial).removeRecursively();
        form.provider().refreshDownloadedModels();

        form.provider().setProvider(AppSettings::AIProvider::customKey);
        for (const AppSettings::CustomProvider vendor : AppSettings::allCustomProviders()) {
            form.provider().setVendor(vendor);
            form.provider().setKeyInput(vendor, QStringLiteral("key-for-screenshot"));
            // The form asks for the list only after a pause in typing. That pause runs on the
            // fixture's scheduler and is skipped here, while the reply comes over a real
            // connection and needs the wait on the next line.
            fixture.scheduler().advance(AIProviderFormModel::typingPause);
            QTRY_VERIFY(!form.provider().models(vendor).isEmpty());
            saveForm(&view, QStringLiteral("settings-key-") + AppSettings::rawValue(vendor) + suffix);
        }
        // No vendor is chosen here, so the one the loop ended on stays selected; the waits below
        // count on that being Gemini. The flag is set before the change that sends the request.
        stalling = true;
        // Made before either request is sent, so that it counts the end of both.
        QSignalSpy ended(&form.provider(), &AIProviderFormModel::listRequestEnded);
        form.provider().setShowAllModels(true);
        QTRY_VERIFY(form.provider().isLoading(AppSettings::CustomProvider::gemini));
        saveForm(&view, QStringLiteral("settings-key-loading") + suffix);
        stalling = false;
        failing = true;
        // Switching back asks for the list again while the first request still hangs, and this one
        // is answered with 401.
        form.provider().setShowAllModels(false);
        QTRY_VERIFY(!form.provider().isLoading(AppSettings::CustomProvider::gemini));
        saveForm(&view, QStringLiteral("settings-key-failed") + suffix);
        failing = false;
        // One end is the 401 reply, the other the stalled request giving up. Waiting for both
        // keeps a late end from changing the form during the pictures that follow.
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 2, 10000); // the stalled request times out
        form.provider().setVendor(AppSettings::CustomProvider::openAI);
        form.provider().setBaseURLInput(QStringLiteral("http://10.0.0.5/v1"));
        saveForm(&view, QStringLiteral("settings-key-plain-http") + suffix);
        form.submitBaseURL();
        QVERIFY(shownAlert(&view));
        save(shownAlert(&view), QStringLiteral("settings-plain-http-question") + suffix);
        form.answerDialog(SettingsDialog::Kind::plainHttp, QStringLiteral("Cancel"));
        // The question was cancelled; the test server's address goes back into the field before
        // the form leaves the own-key provider.
        form.provider().setBaseURLInput(server.url().toString() + QStringLiteral("/v1"));
        form.provider().setProvider(AppSettings::AIProvider::local);
        // first() needs a list that is not empty, which the two models written above provide. The
        // question is cancelled, so the model stays.
        form.provider().requestModelDeletion(form.provider().downloadedModels().first());
        save(shownAlert(&view), QStringLiteral("settings-delete-model") + suffix);
        form.answerDialog(SettingsDialog::Kind::deleteModel, QStringLiteral("Cancel"));
        form.requestCleanAppState();
        save(shownAlert(&view), QStringLiteral("settings-clean-confirm") + suffix);
        form.answerDialog(SettingsDialog::Kind::cleanAppState, QStringLiteral("Cancel"));
        // save() copies only what the window shows, so the form is scrolled to its end first.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        save(&view, QStringLiteral("settings-lower-sections") + suffix);
        // With the keychain refusing, the clean-up confirmed below fails and reports it in an
        // alert. This is the one question in this test that is not cancelled.
        keychain->failure = Keychain::Status::denied;
        form.requestCleanAppState();
        form.answerDialog(SettingsDialog::Kind::cleanAppState, QStringLiteral("Clean App State"));
        QTRY_VERIFY(shownAlert(&view));
        save(shownAlert(&view), QStringLiteral("settings-clean-failed") + suffix);
        form.answerDialog(SettingsDialog::Kind::settingsAlert, QStringLiteral("OK"));
        // The same keychain serves the next pass, which has to load its keys from it.
        keychain->failure.reset();
    }
    QApplication::setPalette(light);
}

// The desktop's font at 14 points: Preferences stays on the screen (its form scrolls), and the
// prompt's hint, pills and bar keep apart. Run on a 1366 × 768 screen (XVFB_SCREEN) for the
// pictures of a small laptop.
void tst_ShellScreenshotsX11::largeFont()
{
    ShellFixture fixture;
    ContentViewModel& viewModel = fixture.makeViewModel();
    ClipboardManager::shared().addOrBump(ClipboardItem(QStringLiteral("teh quick brown fox jumsp over the lazy dog")),
                                         std::nullopt, false, false);
    const QFont usual = QApplication::font();
    QFont large = usual;
    large.setPointSizeF(14);
    // Set before the delegate exists, so its windows are built and sized with the large font. The
    // guard below is declared before the delegate too and therefore restores the font after the
    // delegate is gone.
    QApplication::setFont(large);
    const auto restoreFont = qScopeGuard([usual] { QApplication::setFont(usual); });
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    // Called by hand as well: a launch note still open could lie over the windows and end up in
    // the pictures.
    cleanup();

    delegate.showPreferencesWindow();
    PreferencesWindow* window = delegate.preferences();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The window manager may place or resize the window after it is exposed, so the check is
    // repeated until the whole frame lies on the usable screen.
    QTRY_VERIFY(window->screen()->availableGeometry().contains(window->frameGeometry()));
    save(window, QStringLiteral("preferences-14pt"));
    // Without a rectangle the grab takes the whole screen, which shows how the window sits on it.
    keep(window->screen()->grabWindow(0), QStringLiteral("preferences-14pt-screen"));
    delegate.closePreferencesWindow();

    viewModel.setOriginalText(QStringLiteral("teh quick brown fox jumsp over the lazy dog"));
    viewModel.setPromptSuggestions({ QStringLiteral("Fix grammar"), QStringLiteral("Make it shorter"),
                                     QStringLiteral("Translate to German"), QStringLiteral("More formal") });
    ClickThroughPanel* main = delegate.panel();
    delegate.createDetailPanel();
    ClickThroughPanel* detail = delegate.detailPanel();
    main->move(20, 60);
    detail->move(main->x() + main->width() + 4, 60);
    main->show();
    detail->show();
    QVERIFY(QTest::qWaitForWindowExposed(detail));
    // The smallest rectangle around both panels, gap included. A frameless main panel 400 wide at
    // x = 20 puts a detail panel 500 wide at 424, so the picture runs from 20 to 924 and is 904
    // wide.
    const QRect both = main->frameGeometry().united(detail->frameGeometry());
    // The same pause as in save(), which is not used here because it pictures a single window.
    QTest::qWait(200);
    keep(main->screen()->grabWindow(0, both.x(), both.y(), both.width(), both.height()), QStringLiteral("panels-14pt"));
}

void tst_ShellScreenshotsX11::saveDialog(PreferencesWindow* window, const QString& name)
{
    // Looked up once, without waiting: the form's alert has to be on screen by the time the call
    // that raised it returns.
    MessageDialog* box = shownAlert(window);
    QVERIFY(box);
    save(box, name);
}

QTEST_MAIN(tst_ShellScreenshotsX11)
#include "tst_ShellScreenshotsX11.moc"
