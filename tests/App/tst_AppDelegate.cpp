/*
 * Drives the app delegate from launch to clean-up on in-memory services and looks at the windows,
 * notes, hot key grabs and view model that result. A test makes its ShellFixture first, since that
 * supplies the services, then sets what the launch will find, makes the view model where one is
 * wanted, and launches the delegate. Work the delegate puts off waits in the fixture's scheduler
 * until runPending() or advance() runs it, which lets a test check the state before and after.
 * Some services are reached as shared objects, so the order of these steps matters: what the
 * launch reads must be in place before it.
 */
#include "App/AppDelegate.h"
#include "App/ClickThroughPanel.h"
#include "App/HotkeyFailureNote.h"
#include "App/HotkeyManager.h"
#include "App/InstanceRequest.h"
#include "History/PasteboardCapture.h"
#include "App/ServicesDoor.h"
#include "App/NoTrayNote.h"
#include "App/PreferencesWindow.h"
#include "App/QuorvelApp.h"
#include "ScaledApplicationFont.h"
#include "ShellFixture.h"
#include "App/StatusItem.h"
#include "App/StatusMenu.h"
#include "App/SystemAutomationManager.h"
#include "App/TooltipDelayStyle.h"
#include "App/TrackingFocusManager.h"
#include "App/RecoveredHistoryNote.h"
#include "App/UnreadableSettingsNote.h"
#include "History/ClipboardManager.h"
#include "Model/AppModelStore.h"
#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "Model/PanelEvents.h"
#include "InMemoryHotkeyRegistrar.h"
#include "InMemoryKeyEvents.h"
#include "InMemoryPasteboard.h"
#include "InMemoryPrimarySelection.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryWorkspace.h"
#include "ManualClock.h"
#include "Platform/JsonFileUserDefaults.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Views/Components/MessageDialog.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/ContentViewLayout.h"
#include "Views/Main/DetailColumn.h"
#include "Views/Main/HistoryColumnContainer.h"
#include "Views/Main/HistoryHeader.h"
#include "Views/Main/OriginalUpdatedView.h"
#include "Views/Settings/GlobalHotkeySection.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/SettingsFormModel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <functional>

// Test columns keep their values by meta type; refusedHotkey_data() has a column of this
// enumeration. The macro must stand outside every namespace.
Q_DECLARE_METATYPE(HotkeyRegistration)

namespace {


// Looks through the windows of the whole application, not those of one delegate, so a note left by
// an earlier launch is counted too. Dialogs with a parent are top-level windows as well and are
// found. Closed notes that still await deletion are left out by the visibility check.
QList<MessageDialog*> visibleNotes(QLatin1String name)
{
    QList<MessageDialog*> notes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible())
            notes << qobject_cast<MessageDialog*>(w);
    }
    return notes;
}

QList<MessageDialog*> noTrayNotes() { return visibleNotes(QLatin1String("noTrayNote")); }

// Settings whose file could not be read at start.
class DamagedDefaults : public InMemoryUserDefaults {
public:
    // Everything else behaves like the ordinary in-memory settings, so a launch on these differs
    // in this one answer.
    bool startedUnreadable() const override { return true; }
};

// The chord a launch grabs with fresh settings; hotkeyLifecycle() checks that it is this one.
const QKeyCombination defaultHotkey(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V);

PasteboardItem textItem(const QString& text)
{
    PasteboardItem item;
    item.setString(PasteboardType::string, text);
    return item;
}

// An editor in front whose selection is `selected`: it answers the copy key by copying it. The
// automation waits on the manual clock.
void editorInFrontWithSelection(const QString& selected)
{
    // The process id and the window number come back in the tests: 4242 must end up as the last
    // user application, and the primary selection is given the same window number as its owner.
    // The casts below need the fixture's in-memory services, so the fixture must exist before this
    // is called.
    RunningApplication editor { "Editor", "org.example.Editor", "", 4242 };
    editor.window = 0x400001;
    static_cast<InMemoryWorkspace&>(Platform::workspace()).frontmost = editor;
    // Any posted chord is answered, whichever it is; tests that care how often a key was sent
    // count the posted chords.
    static_cast<InMemoryKeyEvents&>(Platform::keyEvents()).onPost = [selected](const KeyEvents::Chord&) {
        Platform::pasteboard().writeItem(textItem(selected));
    };
    // Replaces the shared automation, here without a focus tracker. Its waits move the manual
    // clock forward instead of sleeping, so time limits pass at once.
    SystemAutomationManager::setShared(std::make_unique<SystemAutomationManager>(
        &ClipboardManager::shared(), nullptr,
        [](std::chrono::milliseconds duration) { static_cast<ManualClock&>(Platform::clock()).advance(duration); }));
}

} // namespace

class tst_AppDelegate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls initTestCase() once before the first test and cleanup() after each one, also
    // after a test that failed halfway.
    void initTestCase();
    void cleanup();
    void launchWithoutViewModel();
    void hotkeyChangeReKeysTheMenu_data();
    void hotkeyChangeReKeysTheMenu();
    void cleanupEndsObservationAndPolling();
    void servicesRequest_data();
    void servicesRequest();
    void urlsInOrder();
    void sharingTypeOfEveryWindow();
    void noTrayNoteOnlyOnce();
    void noTrayNoteNamesTheKeyThatWorks();
    void preferencesNameTheKeyThatWorks();
    void noTrayNoteAfterTheFirstLaunchQuestions();
    void damagedDataIsSaid_data();
    void damagedDataIsSaid();
    void panelsOnTheNextTurn();
    void mainPanelFollowsTheDesktopFont_data();
    void mainPanelFollowsTheDesktopFont();
    void pinnedPanelsAreRaised();
    void closingHidesBoth();
    void deliveryReachesTheViewModel();
    void servicesRequestLeavesAVisiblePanelInPlace();
    void emptyStartRequestShows();
    void oversizedServicesRequestsAreRefused();
    void noSessionBusNoDoor();
    void hotkeyPressGrabsTheSelection_data();
    void hotkeyPressGrabsTheSelection();
    void doorPressMadeBeforeOurPanelHadTheKeyboard_data();
    void doorPressMadeBeforeOurPanelHadTheKeyboard();
    void hotkeyLifecycle();
    void refusedHotkey_data();
    void refusedHotkey();
    void refusedHotkeyNoteOverThePanels_data();
    void refusedHotkeyNoteOverThePanels();
    void refusedHotkeyIsTriedAgain_data();
    void refusedHotkeyIsTriedAgain();
    void activeWindowReadyForFocus_data();
    void activeWindowReadyForFocus();
    void grabShowsTheDockedDetailPanel();
    void preferencesHoldBackFocusRelaysFromTheRequest();
};

// No session bus: no tray host can be found and no door opens, whatever the machine runs.
void tst_AppDelegate::initTestCase()
{
    // Qt reads the address when it first connects to the session bus and then keeps that
    // connection, so this has to come before the first delegate is launched.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus");
}

// Each fixture starts with fresh settings, so each launch says its note.
void tst_AppDelegate::cleanup()
{
    // A failed check leaves a test early with its notes still open. They would be counted by the
    // next test, which looks for notes by name across the application.
    for (MessageDialog* note : noTrayNotes() + visibleNotes(QLatin1String(HotkeyFailureNote::objectName))
             + visibleNotes(QLatin1String(UnreadableSettingsNote::objectName))
             + visibleNotes(QLatin1String(RecoveredHistoryNote::objectName)))
        note->close();
    // Deletions posted with deleteLater() normally wait for the event loop. They are carried out
    // here, before the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// With no view model there is nothing to build a panel on: the launch still sets up the tooltip
// style, the clipboard monitor and the menu, but neither it nor "Show Window" may make a panel or
// announce one.
void tst_AppDelegate::launchWithoutViewModel()
{
    ShellFixture fixture;
    QSignalSpy recorder(&PanelEvents::shared(), &PanelEvents::windowDidShow);
    // The setting belongs to the application and outlives a delegate. Setting it to true first
    // proves that this launch turned it off.
    QApplication::setQuitOnLastWindowClosed(true);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QCOMPARE(qApp->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), TooltipDelayStyle::wakeUpDelay);
    QVERIFY(!QApplication::quitOnLastWindowClosed());
    QVERIFY(ClipboardManager::shared().isMonitoring());
    QVERIFY(delegate.statusMenu());
    // The tracker's first look at the front application, the panel's making, then handing memory back.
    QCOMPARE(fixture.scheduler().pendingCount(), 3);
    fixture.scheduler().runPending();
    QVERIFY(!delegate.panel());
    QVERIFY(!delegate.detailPanel());
    QVERIFY(recorder.isEmpty());
    // Asking a second time, by the menu, must end the same way as the launch did.
    delegate.showWindowFromMenu();
    fixture.scheduler().runPending();
    QVERIFY(!delegate.panel());
    QVERIFY(recorder.isEmpty());
}

// Where the session lets no program take a key, the menu shows no chord it could not keep.
void tst_AppDelegate::hotkeyChangeReKeysTheMenu_data()
{
    QTest::addColumn<bool>("offers");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("changed");
    QTest::newRow("X11") << true << QStringLiteral("Ctrl+Shift+V") << QStringLiteral("Meta+Alt+7");
    QTest::newRow("Wayland without a shortcut service") << false << QString() << QString();
}

void tst_AppDelegate::hotkeyChangeReKeysTheMenu()
{
    QFETCH(bool, offers);
    QFETCH(QString, first);
    QFETCH(QString, changed);
    ShellFixture fixture;
    // Set before the launch, which gives the menu item its first chord.
    fixture.hotkeys().setOffersGlobalHotkeys(offers);
    ContentViewModel& viewModel = fixture.makeViewModel();
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QAction* item = delegate.statusMenu()->showWindowItem();
    QCOMPARE(item->shortcut().toString(), first);
    // Both halves of the chord are stored before the signal below, so the delegate reads a
    // complete one. Key code 26 with modifiers 0x1800 comes out as Meta+Alt+7.
    AppSettingsStore::shared().setGlobalHotkeyKeyCode(26);
    AppSettingsStore::shared().setGlobalHotkeyModifiers(0x1800);
    Q_EMIT viewModel.hotkeyConfigurationChanged();
    // Where no key can be taken, the item stays without a chord although the settings now hold a
    // new one.
    QCOMPARE(item->shortcut().toString(), changed);
}

// After the clean-up the delegate must be deaf and idle: no clipboard polling, no answer to a
// request to hide, and no task left in the scheduler.
void tst_AppDelegate::cleanupEndsObservationAndPolling()
{
    ShellFixture fixture;
    QSignalSpy recorder(&PanelEvents::shared(), &PanelEvents::windowDidHide);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // Lets the start-up settle on the manual clock, so the clean-up meets a delegate that is
    // running rather than one still launching.
    fixture.scheduler().advance(AppDelegate::startupSettleTime);
    delegate.terminateCleanup();
    QVERIFY(!ClipboardManager::shared().isMonitoring());
    // A delegate that still listened could answer this with windowDidHide, which the recorder
    // would catch.
    Q_EMIT PanelEvents::shared().hideMainWindowsRequested();
    QVERIFY(recorder.isEmpty());
    QCOMPARE(fixture.scheduler().pendingCount(), 0);
}

// An empty error means the request is taken. Whether there is text is decided by the plain text
// alone: HTML without it is refused, while two spaces are accepted and arrive untrimmed.
void tst_AppDelegate::servicesRequest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("richTextSupport");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("expectRichText");
    QTest::newRow("empty") << "" << "<b>x</b>" << true << "No text selected." << false;
    QTest::newRow("plain") << "fix me" << "" << true << "" << false;
    QTest::newRow("spaces are text") << "  " << "" << false << "" << false;
    QTest::newRow("html, rich text on") << "fix me" << "<b>fix</b> me" << true << "" << true;
    QTest::newRow("html, rich text off") << "fix me" << "<b>fix</b> me" << false << "" << false;
}

// fixText() answers at once whether it takes the text, but hands the text over in a later turn of
// the scheduler. The delegate is not launched here; the request works without that.
void tst_AppDelegate::servicesRequest()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QFETCH(bool, richTextSupport);
    QFETCH(QString, error);
    QFETCH(bool, expectRichText);
    ShellFixture fixture;
    AppSettingsStore::shared().setRichTextSupportEnabled(richTextSupport);
    ContentViewModel& viewModel = fixture.makeViewModel();
    // A known text to start from, so that both the delay and a refusal show as "before" still
    // standing.
    viewModel.applyGrabbedText(QStringLiteral("before"), std::nullopt);
    AppDelegate delegate;
    QCOMPARE(delegate.fixText(text, html).value_or(QString()), error);
    // The answer has been given, yet the view model is untouched until the scheduler runs.
    QCOMPARE(viewModel.grabbedText(), QStringLiteral("before"));
    fixture.scheduler().runPending();
    QCOMPARE(viewModel.grabbedText(), error.isEmpty() ? text : QStringLiteral("before"));
    if (!error.isEmpty())
        return;
    const auto richText = viewModel.grabbedRichText();
    // Compared before the value is read, since reading an empty optional is undefined.
    QCOMPARE(richText.has_value(), expectRichText);
    if (expectRichText)
        QCOMPARE(*richText->htmlData(), html.toUtf8());
}

// URLs with another scheme, or with ours in capitals, are passed over without stopping the ones
// after them: of the three, the last alone leaves a task.
void tst_AppDelegate::urlsInOrder()
{
    ShellFixture fixture;
    AppDelegate delegate;
    delegate.openURLs({ "https://preferences", "Quorvel://preferences", "quorvel://show" });
    QCOMPARE(fixture.scheduler().pendingCount(), 1); // the show
    fixture.makeViewModel();
    delegate.openURLs({ "quorvel://preferences" });
    // Preferences opens within the call; no scheduler turn is needed as for a show.
    QVERIFY(delegate.isPreferencesWindowVisible());
}

// The sharing type is asked for any widget, also one the delegate did not make or that was never
// shown. It follows the form's setting in both directions, without a restart.
void tst_AppDelegate::sharingTypeOfEveryWindow()
{
    ShellFixture fixture;
    fixture.makeViewModel();
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.showPreferencesWindow();
    // The setting is changed through the form of the open Preferences window, so this covers the
    // way from the form to the answer.
    SettingsFormModel& form = delegate.preferences()->model();
    QWidget window;
    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    form.setHidesFromScreenCapture(true);
    QCOMPARE(AppDelegate::sharingType(&window), WindowSharingType::none);
    QCOMPARE(AppDelegate::sharingType(&sheet), WindowSharingType::none);
    form.setHidesFromScreenCapture(false);
    QCOMPARE(AppDelegate::sharingType(&window), WindowSharingType::readWrite);
    QCOMPARE(AppDelegate::sharingType(&sheet), WindowSharingType::readWrite);
}

void tst_AppDelegate::noTrayNoteOnlyOnce()
{
    ShellFixture fixture;
    {
        // The inner scope ends the first delegate before the second is made, as with two runs of
        // the program on the same settings.
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        fixture.scheduler().runPending();
        QVERIFY(!delegate.statusItem()->isAvailable());
        const auto notes = noTrayNotes();
        QCOMPARE(notes.size(), 1);
        // The text must be shown as it is and not be read as markup.
        QCOMPARE(notes.first()->informativeLabel()->textFormat(), Qt::PlainText);
        QVERIFY(notes.first()->informativeLabel()->text().contains(QStringLiteral("Ctrl + Shift + V")));
        QVERIFY(notes.first()->informativeLabel()->text().contains(QStringLiteral("quorvel quorvel://show")));
        QVERIFY(notes.first()->informativeLabel()->text().contains(QStringLiteral("quorvel --fix-text")));
        notes.first()->close();
        // A missing key counts as not shown.
        QVERIFY(Platform::userDefaults().boolean(QString::fromLatin1(NoTrayNote::shownKey)).value_or(false));
    }
    // Waits with the event loop running, so a note left from the first launch cannot be mistaken
    // for one of the second.
    QTRY_VERIFY(noTrayNotes().isEmpty());
    // The fixture, and with it the stored flag, is the same as before, so this launch has to stay
    // silent.
    AppDelegate second;
    second.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    QVERIFY(noTrayNotes().isEmpty());
}

// Where the desktop binds the key, the note names its binding and follows a new one, as the tray
// menu's item does; where only a desktop shortcut can run us, it says how to add one.
void tst_AppDelegate::noTrayNoteNamesTheKeyThatWorks()
{
    ShellFixture fixture;
    fixture.hotkeys().setOffersGlobalHotkeys(false);
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        fixture.scheduler().runPending();
        QCOMPARE(noTrayNotes().size(), 1);
        // Without keys to take, the note tells which command a desktop shortcut should run, and
        // the default chord must not appear in it or in the menu.
        QVERIFY(noTrayNotes().first()->informativeLabel()->text().contains(QStringLiteral("runs \u201cquorvel --hotkey\u201d")));
        QVERIFY(!noTrayNotes().first()->informativeLabel()->text().contains(QStringLiteral("Ctrl + Shift + V")));
        QVERIFY(delegate.statusMenu()->showWindowItem()->shortcut().isEmpty());
        noTrayNotes().first()->close();
    }
    QTRY_VERIFY(noTrayNotes().isEmpty());

    fixture.hotkeys().setOffersGlobalHotkeys(true);
    fixture.hotkeys().rebindInDesktop(QStringLiteral("Meta+V"));
    // The first half has shown the note and so set the flag; without resetting it the second
    // launch would say nothing.
    Platform::userDefaults().setValue(QString::fromLatin1(NoTrayNote::shownKey), false);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    QCOMPARE(noTrayNotes().size(), 1);
    // A desktop's binding is quoted as the desktop words it, "Meta+V", while our own chords are
    // written with spaces around the plus signs.
    QVERIFY(noTrayNotes().first()->informativeLabel()->text().contains(QStringLiteral("Press Meta+V")));
    QCOMPARE(delegate.statusMenu()->showWindowItem()->shortcut(), QKeySequence(Qt::MetaModifier | Qt::Key_V));
    fixture.hotkeys().rebindInDesktop(QStringLiteral("Meta+B"));
    // No scheduler turn lies between the new binding and this check: the open note and the menu
    // item change as soon as it is announced.
    QVERIFY(noTrayNotes().first()->informativeLabel()->text().contains(QStringLiteral("Press Meta+B")));
    QCOMPARE(delegate.statusMenu()->showWindowItem()->shortcut(), QKeySequence(Qt::MetaModifier | Qt::Key_B));
}

// Where the desktop binds the key, Preferences' "Current:" names its binding, as the tray menu does,
// and follows a new one while open; a chord ticked meanwhile is only a wish until the form closes.
void tst_AppDelegate::preferencesNameTheKeyThatWorks()
{
    ShellFixture fixture;
    fixture.makeViewModel();
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    delegate.showPreferencesWindow();
    // The label is fetched once and read again after each change, so it has to be updated in
    // place.
    const auto* section = delegate.preferencesWindow->findChild<GlobalHotkeySection*>();
    QVERIFY(section);
    const QLabel* current = section->currentLabel();
    // Nothing is bound by the desktop yet, so the chord from the settings is named.
    QCOMPARE(current->text(), QString("Current: Ctrl + Shift + V"));

    fixture.hotkeys().rebindInDesktop(QStringLiteral("Meta+V"));
    QCOMPARE(current->text(), QString("Current: Meta+V"));
    // Ticks Alt in the form. The label keeps the desktop's binding, because that is the key that
    // works at this moment.
    section->modifierBox(1)->click();
    QCOMPARE(current->text(), QString("Current: Meta+V"));
    fixture.hotkeys().rebindInDesktop(QStringLiteral("Meta+B"));
    QCOMPARE(current->text(), QString("Current: Meta+B"));
    // None bound: the chord asked for.
    fixture.hotkeys().rebindInDesktop({});
    // The default Ctrl+Shift+V plus the Alt ticked above; the tick was remembered while the
    // desktop's binding hid it.
    QCOMPARE(current->text(), QString("Current: Alt + Ctrl + Shift + V"));
    delegate.closePreferencesWindow();
}

// The first launch asks one thing at a time: the note waits for the hot-key sheet and the update
// question to be answered.
void tst_AppDelegate::noTrayNoteAfterTheFirstLaunchQuestions()
{
    ShellFixture fixture;
    AppSettingsStore& settings = AppSettingsStore::shared();
    // Both questions are made open before the launch. For the update check, -1 is the unanswered
    // state and 0 counts as an answer: the note waits with the one and comes with the other.
    settings.setHotkeyOnboardingCompleted(false);
    settings.setAutoCheckForUpdates(-1);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    QVERIFY(noTrayNotes().isEmpty());

    settings.setHotkeyOnboardingCompleted(true);
    // One answer is not enough; the update question is still open.
    QVERIFY(noTrayNotes().isEmpty());
    settings.setAutoCheckForUpdates(0);
    // The note comes with the change of the setting itself, without a turn of the scheduler.
    QCOMPARE(noTrayNotes().size(), 1);
    // A setting that has nothing to do with the questions. The note may listen to every change but
    // must not come up twice.
    settings.setMaxClipboardHistory(50);
    QCOMPARE(noTrayNotes().size(), 1);
}

// Damaged settings reset every choice, a damaged history store set aside leaves an empty history:
// the launch says so, and where the old file is kept.
void tst_AppDelegate::damagedDataIsSaid_data()
{
    // The damage is a function and not a value, because it replaces shared services and so must
    // run inside the test, once the fixture exists and an undamaged launch is over.
    QTest::addColumn<std::function<void()>>("damage");
    QTest::addColumn<QByteArray>("objectName");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("kept");
    // The old settings file is expected beside the usual one, under the same name with
    // ".unreadable" added.
    QTest::newRow("settings") << std::function<void()>([] { Platform::setUserDefaults(std::make_unique<DamagedDefaults>()); })
                              << QByteArray(UnreadableSettingsNote::objectName) << QStringLiteral("could not read its settings")
                              << JsonFileUserDefaults::defaultFilePath() + QStringLiteral(".unreadable");
    const QString folder = QStringLiteral("/home/u/.local/share/Quorvel/RecoveredStores/2025-01-02T03-04-05Z");
    // Captures the folder by value: the function runs after this one has returned.
    QTest::newRow("history") << std::function<void()>([folder] {
        AppModelStore::setShared(std::make_unique<AppModelStore>(nullptr, ModelStoreLoader::Outcome::Recovered, folder));
    }) << QByteArray(RecoveredHistoryNote::objectName) << QStringLiteral("could not read its history") << folder;
}

void tst_AppDelegate::damagedDataIsSaid()
{
    QFETCH(std::function<void()>, damage);
    QFETCH(QByteArray, objectName);
    QFETCH(QString, what);
    QFETCH(QString, kept);
    ShellFixture fixture;
    {
        // First a launch with nothing damaged, which must not show the note. It proves that the
        // note found later comes from the damage.
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        fixture.scheduler().runPending();
        QVERIFY(visibleNotes(QLatin1String(objectName)).isEmpty());
    }
    // Runs after the first delegate is gone and before the second is made, since the launch is
    // what looks at the state of the stores.
    damage();
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    const auto notes = visibleNotes(QLatin1String(objectName));
    QCOMPARE(notes.size(), 1);
    // The text contains a file path, which must not be read as markup.
    QCOMPARE(notes.first()->informativeLabel()->textFormat(), Qt::PlainText);
    QVERIFY(notes.first()->informativeLabel()->text().contains(what));
    QVERIFY(notes.first()->informativeLabel()->text().contains(kept));
}

// The main panel is as wide as its history column needs at the desktop's font, also after a
// change while Quorvel runs.
void tst_AppDelegate::mainPanelFollowsTheDesktopFont_data()
{
    QTest::addColumn<double>("fontScale");
    QTest::addColumn<bool>("wider");
    QTest::newRow("larger font") << 1.5 << true;
    QTest::newRow("smaller font") << 0.8 << false;
}

void tst_AppDelegate::mainPanelFollowsTheDesktopFont()
{
    QFETCH(double, fontScale);
    QFETCH(bool, wider);
    ShellFixture fixture;
    fixture.makeViewModel();
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    ClickThroughPanel* main = delegate.panel();
    QVERIFY(main);
    // The width at the font the tests start with, and the measure for "wider" below.
    QCOMPARE(main->width(), 280);

    const ScaledApplicationFont font(fontScale);
    // The font change reaches the panel through the event loop, so the width is awaited. It is
    // compared with the width the delegate works out for the new font, not with a fixed number.
    QTRY_COMPARE(main->width(), AppDelegate::mainPanelWidth());
    // For the smaller font this asks that the panel is not wider than 280; it does not ask that it
    // shrinks.
    QCOMPARE(main->width() > 280, wider);
    const auto* column = main->findChild<HistoryColumnContainer*>();
    // The column must fill the panel except for the padding on both sides, so a panel that grew
    // around a column of the old width fails.
    QTRY_COMPARE(column->width() + 2 * ContentViewLayout::rootPadding, main->width());
}

// Follows the two panels from the launch on: the main panel is made in the first scheduler turn
// and not within the launch, the detail panel when text arrives. Their sizes, names and close
// buttons are checked, and then how a second showing is announced.
void tst_AppDelegate::panelsOnTheNextTurn()
{
    ShellFixture fixture;
    ContentViewModel& viewModel = fixture.makeViewModel();
    QSignalSpy recorder(&PanelEvents::shared(), &PanelEvents::windowDidShow);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QVERIFY(!delegate.panel());
    fixture.scheduler().runPending();
    ClickThroughPanel* main = delegate.panel();
    QVERIFY(main);
    // The detail panel is built once it has something to show.
    QVERIFY(!delegate.detailPanel());
    // Any text will do to give the detail panel a reason to exist; it too is built in a later
    // turn.
    viewModel.applyGrabbedText("grabbed", std::nullopt);
    fixture.scheduler().runPending();
    ClickThroughPanel* detail = delegate.detailPanel();
    QVERIFY(detail);
    // The detail panel shows the detail column of the shared view model.
    const ContentView* detailView = detail->findChild<ContentView*>();
    // The view must exist before its mode is asked. The detail panel holds a content view of its
    // own, limited to the detail column.
    QVERIFY(detailView && detailView->mode() == ContentViewMode::detailOnly);
    QCOMPARE(detailView->detailColumn()->originalUpdatedView()->configuration().originalText, "grabbed");
    // Empties the view model again. The detail panel made for the text stays and is examined
    // below.
    viewModel.applyGrabbedText({}, std::nullopt);
    QCOMPARE(main->identifier(), QStringLiteral("main"));
    QCOMPARE(detail->identifier(), QStringLiteral("detail"));
    QCOMPARE(main->size(), QSize(280, 480));
    // Minimum and maximum width are both 280, so the user can change the height of the main panel
    // but not its width.
    QCOMPARE(main->minimumSize(), QSize(280, 480));
    QCOMPARE(main->maximumWidth(), 280);
    QCOMPARE(detail->minimumSize(), QSize(680, 480));
    // The main panel's button closes both panels, as closingHidesBoth() shows, and the detail
    // panel has none.
    QVERIFY(main->closeButton() && main->closeButton()->isVisibleTo(main));
    QVERIFY(!detail->closeButton());
    QVERIFY(main->isVisible());
    // The close dot sits on the middle of the history header's button row.
    const QAbstractButton* close = main->closeButton();
    const QWidget* add = main->findChild<HistoryHeader*>()->button(QStringLiteral("plus"));
    // The two buttons have different parents, so both centres are converted to the main panel's
    // coordinates before their heights are compared.
    QCOMPARE(close->mapTo(main, close->rect().center()).y(), add->mapTo(main, add->rect().center()).y());
    QVERIFY(delegate.isMainPanelPresented());
    // One showing so far: making the detail panel was not announced as another. The signal's
    // argument is false for the launch's own showing and true for the one asked for from the menu
    // below.
    QCOMPARE(recorder.size(), 1);
    QCOMPARE(recorder.first().first().toBool(), false);
    delegate.showWindowFromMenu();
    fixture.scheduler().runPending();
    // The menu brings back the same panel instead of making a second one.
    QCOMPARE(delegate.panel(), main);
    QCOMPARE(recorder.size(), 2);
    QCOMPARE(recorder.last().first().toBool(), true);
}

void tst_AppDelegate::pinnedPanelsAreRaised()
{
    ShellFixture fixture;
    fixture.makeViewModel();
    // Stored before the launch, so the panels must come up raised without any change being
    // announced.
    Platform::userDefaults().setValue(QString::fromLatin1(AppSettings::mainWindowPinnedKey), true);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    delegate.createDetailPanel(); // as once it has something to show
    QCOMPARE(delegate.panel()->level(), WindowLevel::floating);
    QCOMPARE(delegate.detailPanel()->level(), WindowLevel::floating);
    // Written straight into the store, past the view model, so that no signal goes out with it.
    // Both panels then take their level from the one signal sent below.
    Platform::userDefaults().setValue(QString::fromLatin1(AppSettings::mainWindowPinnedKey), false);
    QCOMPARE(delegate.panel()->level(), WindowLevel::floating); // until announced
    Q_EMIT QuorvelApp::sharedViewModel()->windowPinningChanged();
    QCOMPARE(delegate.panel()->level(), WindowLevel::normal);
    QCOMPARE(delegate.detailPanel()->level(), WindowLevel::normal);
}

void tst_AppDelegate::closingHidesBoth()
{
    ShellFixture fixture;
    fixture.makeViewModel();
    QSignalSpy recorder(&PanelEvents::shared(), &PanelEvents::windowDidHide);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    delegate.createDetailPanel(); // as once it has something to show
    // Shown by hand, so that there are two visible panels to hide.
    delegate.detailPanel()->show();
    delegate.panel()->closeButton()->click();
    QVERIFY(!delegate.panel()->isVisible());
    QVERIFY(!delegate.detailPanel()->isVisible());
    QVERIFY(!delegate.isMainPanelPresented());
    // Closing both panels counts as one hiding, not as one for each.
    QCOMPARE(recorder.size(), 1);
    delegate.showWindowFromMenu();
    fixture.scheduler().runPending();
    // Takes the other way to close: the panel's own close() instead of its button. It has to be
    // announced just the same.
    delegate.panel()->close(); // the window manager's close
    QVERIFY(!delegate.panel()->isVisible());
    QCOMPARE(recorder.size(), 2);
}

// Delivery is immediate, unlike fixText(), which waits for the scheduler; it needs no launch
// either.
void tst_AppDelegate::deliveryReachesTheViewModel()
{
    ShellFixture fixture;
    ContentViewModel& viewModel = fixture.makeViewModel();
    AppDelegate delegate;
    delegate.deliverGrabbedText(QStringLiteral("grabbed"), std::nullopt);
    QCOMPARE(viewModel.grabbedText(), QStringLiteral("grabbed"));
}

void tst_AppDelegate::servicesRequestLeavesAVisiblePanelInPlace()
{
    ShellFixture fixture;
    ContentViewModel& viewModel = fixture.makeViewModel();
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    // A position the delegate would hardly choose by itself, so a request that placed the panel
    // anew would be noticed.
    delegate.panel()->move(321, 123);
    QVERIFY(!delegate.fixText(QStringLiteral("fix me"), QString()));
    fixture.scheduler().runPending();
    QCOMPARE(viewModel.grabbedText(), QStringLiteral("fix me"));
    QCOMPARE(delegate.panel()->pos(), QPoint(321, 123));
    QVERIFY(delegate.panel()->isVisible());
}

// A second start without arguments sends an empty request, and the answer to it is to show the
// main panel. This works even before the launch has been finished.
void tst_AppDelegate::emptyStartRequestShows()
{
    ShellFixture fixture;
    fixture.makeViewModel();
    QSignalSpy recorder(&PanelEvents::shared(), &PanelEvents::windowDidShow);
    AppDelegate delegate;
    QVERIFY(!delegate.handleInstanceRequest(InstanceRequest {}));
    fixture.scheduler().runPending();
    QVERIFY(delegate.panel() && delegate.panel()->isVisible());
    QCOMPARE(recorder.size(), 1);
    // A request that carries a text, though an empty one, is not an empty request: it asks for a
    // correction and is refused for want of a selection.
    QCOMPARE(delegate.handleInstanceRequest(InstanceRequest { {}, InstanceRequest::Text {} }),
             QStringLiteral("No text selected."));
}

// Other programs may send anything: a text above what a copy may hold is refused with a reason,
// HTML above it is dropped and the plain text goes through.
void tst_AppDelegate::oversizedServicesRequestsAreRefused()
{
    ShellFixture fixture;
    ContentViewModel& viewModel = fixture.makeViewModel();
    AppDelegate delegate;
    // One character above the bound, the smallest text that must be refused.
    const QString huge(PasteboardCapture::maxTextCharacters + 1, QLatin1Char('x'));
    QCOMPARE(delegate.fixText(huge, QString()), QStringLiteral("The text is larger than 16 MB."));
    // The same refusal must come back when the text arrives in another instance's request and not
    // by a direct call.
    QCOMPARE(delegate.handleInstanceRequest(InstanceRequest { {}, InstanceRequest::Text { huge, {} } }),
             QStringLiteral("The text is larger than 16 MB."));
    fixture.scheduler().runPending();
    QVERIFY(viewModel.grabbedText().isEmpty());
    // Returns no error although the HTML is too large, since the plain text is enough to work
    // with.
    QVERIFY(!delegate.fixText(QStringLiteral("fits"), huge));
    fixture.scheduler().runPending();
    QCOMPARE(viewModel.grabbedText(), QStringLiteral("fits"));
}

void tst_AppDelegate::noSessionBusNoDoor()
{
    ShellFixture fixture;
    // The handler is a stub. With the bus address set in initTestCase() the registration has to
    // report failure, and the caller can go on without a door.
    ServicesDoor door([](const QString&, const QString&) { return std::nullopt; });
    QVERIFY(!door.registerOnSessionBus());
}

void tst_AppDelegate::hotkeyPressGrabsTheSelection_data()
{
    QTest::addColumn<bool>("door");
    QTest::newRow("hot key") << false;
    // A desktop shortcut runs `quorvel --hotkey` where the session lets no program take a key.
    QTest::newRow("quorvel --hotkey") << true;
}

// The whole road on in-memory services: press, one synthetic copy, the clipboard given back, the
// text in the view model and the main panel on screen.
void tst_AppDelegate::hotkeyPressGrabsTheSelection()
{
    QFETCH(bool, door);
    ShellFixture fixture;
    // The launch's registration is refused as unsupported, so in this row the door is the one way
    // in.
    if (door)
        fixture.hotkeys().setNextResult(HotkeyRegistration::unsupported);
    ContentViewModel& viewModel = fixture.makeViewModel();
    // What the user had copied before. It has to be back on the clipboard in the end, although the
    // editor's answer to the copy key overwrites it in between.
    Platform::pasteboard().writeItem(textItem(QStringLiteral("earlier")));
    editorInFrontWithSelection(QStringLiteral("selected words"));
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    // The launch has shown the panel; hiding it makes sure that the press is what shows it again.
    delegate.hideMainWindows();
    if (door)
        QVERIFY(!delegate.handleInstanceRequest(InstanceRequest { {}, std::nullopt, true }));
    else
        fixture.hotkeys().press(defaultHotkey);
    fixture.scheduler().runPending();
    QCOMPARE(viewModel.grabbedText(), QStringLiteral("selected words"));
    // Exactly one copy: a second would mean the automation had tried again although the first was
    // answered.
    QCOMPARE(static_cast<InMemoryKeyEvents&>(Platform::keyEvents()).posted.size(), 1);
    QCOMPARE(Platform::pasteboard().string(PasteboardType::string), std::optional<QString>("earlier"));
    QVERIFY(delegate.panel()->isVisible());
    QVERIFY(delegate.isMainPanelPresented());
    // The editor, and not our own panel that now shows, must be remembered as the application the
    // user came from.
    QCOMPARE(TrackingFocusManager::installed()->lastUserApp()->processIdentifier, 4242);
}

void tst_AppDelegate::doorPressMadeBeforeOurPanelHadTheKeyboard_data()
{
    // How long before the launch's panel took the keyboard `quorvel --hotkey` started (negative: after).
    QTest::addColumn<int>("madeBeforeMs");
    QTest::addColumn<QString>("grabbed");
    // The offset is subtracted from the moment the panel took the keyboard. At an uptime of T
    // milliseconds this row's press was made at T - 40, and the next row's at T + 40.
    QTest::newRow("made before: the editor's selection") << 40 << QStringLiteral("selected words");
    QTest::newRow("made after: a repeat") << -40 << QString();
}

// A start is busy: the door's request is read after the launch's panel took the keyboard. What the
// editor selected is read without a key, where the press was made before.
void tst_AppDelegate::doorPressMadeBeforeOurPanelHadTheKeyboard()
{
    QFETCH(int, madeBeforeMs);
    QFETCH(QString, grabbed);
    ShellFixture fixture;
    fixture.hotkeys().setNextResult(HotkeyRegistration::unsupported);
    ContentViewModel& viewModel = fixture.makeViewModel();
    // The copy key would give "copied words" and the primary selection "selected words", so the
    // result tells which way the text was read.
    editorInFrontWithSelection(QStringLiteral("copied words"));
    auto primary = std::make_unique<InMemoryPrimarySelection>();
    // The same window number as the editor's, which ties the selection to the application that was
    // in front.
    primary->ownerWindow = 0x400001;
    primary->text = QStringLiteral("selected words");
    Platform::setPrimarySelection(std::move(primary));
    // Checks leave the function early when they fail; the guard takes the primary selection away
    // in that case too, so later tests do not find it.
    const auto forgetPrimary = qScopeGuard([] { Platform::setPrimarySelection(nullptr); });
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // Made after the launch, which installs the focus tracker given here. The waiting function
    // does nothing, so the manual clock stands still and the press times below stay exact.
    SystemAutomationManager::setShared(std::make_unique<SystemAutomationManager>(
        &ClipboardManager::shared(), TrackingFocusManager::installed(), [](std::chrono::milliseconds) { }));
    fixture.scheduler().runPending();
    // The panel must really have the keyboard, since the press is judged against the time it got
    // it.
    QTRY_VERIFY(delegate.panel()->isActiveWindow());
    RunningApplication self { "Quorvel", "", "", QCoreApplication::applicationPid() };
    // From here on the workspace names our own process as the one in front, as it would once the
    // panel is active.
    static_cast<InMemoryWorkspace&>(Platform::workspace()).frontmost = self;

    const auto tookKeyboard = std::chrono::duration_cast<std::chrono::milliseconds>(Platform::clock().uptime());
    QVERIFY(!delegate.handleInstanceRequest(
        InstanceRequest { {}, std::nullopt, true, tookKeyboard - std::chrono::milliseconds(madeBeforeMs) }));
    fixture.scheduler().runPending();
    QCOMPARE(viewModel.grabbedText(), grabbed);
    // In neither row may a key be sent: our own panel has the keyboard and would receive it.
    QVERIFY(static_cast<InMemoryKeyEvents&>(Platform::keyEvents()).posted.isEmpty());
}

// Follows the grab from launch to clean-up. At each stage the whole list of grabs is compared, so
// a chord that should have been released is found as well as one that is missing.
void tst_AppDelegate::hotkeyLifecycle()
{
    ShellFixture fixture;
    InMemoryHotkeyRegistrar& hotkeys = fixture.hotkeys();
    ContentViewModel& viewModel = fixture.makeViewModel();
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QCOMPARE(hotkeys.grabs(), QList { defaultHotkey });
    QVERIFY(TrackingFocusManager::installed()->isMonitoring());
    QCOMPARE(PasteAutomation::shared(), &SystemAutomationManager::shared());
    AppSettingsStore::shared().setGlobalHotkeyKeyCode(26);
    AppSettingsStore::shared().setGlobalHotkeyModifiers(0x1800);
    Q_EMIT viewModel.hotkeyConfigurationChanged();
    // The old chord must be gone from the list, not just joined by the new one.
    QCOMPARE(hotkeys.grabs(), QList { QKeyCombination(Qt::MetaModifier | Qt::AltModifier, Qt::Key_7) });
    delegate.terminateCleanup();
    QVERIFY(hotkeys.grabs().isEmpty());
    QVERIFY(!TrackingFocusManager::installed()->isMonitoring());
    // A change after the clean-up registers nothing and leaves the menu as it was.
    AppSettingsStore::shared().setGlobalHotkeyKeyCode(9);
    Q_EMIT viewModel.hotkeyConfigurationChanged();
    QVERIFY(hotkeys.grabs().isEmpty());
    // Still the chord from before the clean-up, although the key code in the settings is now 9.
    QCOMPARE(delegate.statusMenu()->showWindowItem()->shortcut().toString(), QStringLiteral("Meta+Alt+7"));
}

// A chord that is taken or missing from the keyboard is worth a note. A session without global hot
// keys gets none from here.
void tst_AppDelegate::refusedHotkey_data()
{
    QTest::addColumn<HotkeyRegistration>("result");
    QTest::addColumn<bool>("note");
    QTest::newRow("in use") << HotkeyRegistration::inUse << true;
    QTest::newRow("not on the keyboard") << HotkeyRegistration::notOnKeyboard << true;
    QTest::newRow("no global hot keys in this session") << HotkeyRegistration::unsupported << false;
}

void tst_AppDelegate::refusedHotkey()
{
    QFETCH(HotkeyRegistration, result);
    QFETCH(bool, note);
    ShellFixture fixture;
    // Has to be set before the launch, because that is when the chord is registered.
    fixture.hotkeys().setNextResult(result);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    const auto notes = visibleNotes(QLatin1String(HotkeyFailureNote::objectName));
    QCOMPARE(notes.size(), note ? 1 : 0);
    // The note repeats the hot key manager's own message, so the two cannot tell different
    // stories.
    if (note)
        QCOMPARE(notes.first()->informativeLabel()->text(), delegate.hotkeyManager().failureMessage());
}

void tst_AppDelegate::refusedHotkeyNoteOverThePanels_data()
{
    QTest::addColumn<bool>("firstLaunch");
    QTest::addColumn<bool>("toPreferences");
    QTest::newRow("OK") << false << false;
    QTest::newRow("Preferences") << false << true;
    QTest::newRow("first launch: the hot-key sheet says it") << true << false;
}

// The note comes up above the start-up's panels, once they are shown, with a way to Preferences.
void tst_AppDelegate::refusedHotkeyNoteOverThePanels()
{
    QFETCH(bool, firstLaunch);
    QFETCH(bool, toPreferences);
    ShellFixture fixture;
    fixture.makeViewModel();
    // On a first launch the onboarding is not completed and its sheet is still to come, so the
    // failure must not get a note as well.
    AppSettingsStore::shared().setHotkeyOnboardingCompleted(!firstLaunch);
    fixture.hotkeys().setTakenByOtherProgram(defaultHotkey);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // The refusal is already known here, but the note waits for the turn in which the panels are
    // shown; earlier, it would have no panel to stand over.
    QVERIFY(visibleNotes(QLatin1String(HotkeyFailureNote::objectName)).isEmpty());
    fixture.scheduler().runPending();
    QVERIFY(delegate.panel()->isVisible());
    const auto notes = visibleNotes(QLatin1String(HotkeyFailureNote::objectName));
    QCOMPARE(notes.size(), firstLaunch ? 0 : 1);
    if (firstLaunch)
        return;
    MessageDialog* note = notes.first();
    // As a child of the panel the note stays above it, and not being modal it leaves the rest of
    // the app usable.
    QCOMPARE(note->parentWidget(), delegate.panel());
    QVERIFY(!note->isModal());
    QStringList buttons;
    QStringList defaults;
    for (QAbstractButton* button : note->buttons()) {
        buttons << button->text();
        // isDefault() belongs to QPushButton, so the cast relies on the note's buttons being push
        // buttons.
        if (static_cast<QPushButton*>(button)->isDefault())
            defaults << button->text();
    }
    // The order of a dialog's buttons differs between desktops, so the labels are sorted before
    // they are compared.
    buttons.sort();
    QCOMPARE(buttons, (QStringList { "OK", QString::fromUtf8(HotkeyFailureNote::preferencesButtonText) }));
    QCOMPARE(defaults, QStringList { QString::fromUtf8(HotkeyFailureNote::preferencesButtonText) });
    const QString answer = toPreferences ? QString::fromUtf8(HotkeyFailureNote::preferencesButtonText) : QStringLiteral("OK");
    for (QAbstractButton* button : note->buttons()) {
        if (button->text() == answer)
            button->click();
    }
    // Either button takes the note away, but Preferences must open for its own button and stay
    // closed for "OK".
    QVERIFY(visibleNotes(QLatin1String(HotkeyFailureNote::objectName)).isEmpty());
    QCOMPARE(delegate.isPreferencesWindowVisible(), toPreferences);
}

void tst_AppDelegate::refusedHotkeyIsTriedAgain_data()
{
    QTest::addColumn<bool>("fromMenu"); // else Preferences closes
    QTest::addColumn<bool>("letGo");
    // Both ways in are combined with both outcomes, which makes four rows.
    for (const bool fromMenu : { true, false }) {
        const char* door = fromMenu ? "Show Window" : "Preferences closed";
        QTest::addRow("%s, the other program let go", door) << fromMenu << true;
        QTest::addRow("%s, still held", door) << fromMenu << false;
    }
}

// A hot key another program held is tried again at "Show Window" and when Preferences closes:
// once the other program let it go it works, and the note about it goes.
void tst_AppDelegate::refusedHotkeyIsTriedAgain()
{
    QFETCH(bool, fromMenu);
    QFETCH(bool, letGo);
    ShellFixture fixture;
    fixture.makeViewModel();
    InMemoryHotkeyRegistrar& hotkeys = fixture.hotkeys();
    hotkeys.setTakenByOtherProgram(defaultHotkey);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    QVERIFY(!delegate.hotkeyManager().isRegistered());
    QCOMPARE(visibleNotes(QLatin1String(HotkeyFailureNote::objectName)).size(), 1);
    // Freeing the chord does not register it by itself here; the delegate has to ask again through
    // one of the two ways below.
    if (letGo)
        hotkeys.letGoByOtherProgram(defaultHotkey);

    // Preferences was not opened in this test. Closing it is called directly, as the moment at
    // which the chord is tried again.
    if (fromMenu)
        delegate.showWindowFromMenu();
    else
        delegate.closePreferencesWindow();
    fixture.scheduler().runPending();

    // Everything from here on follows from letGo: the registration, the list of grabs, the failure
    // message and the note. While the chord is still held, the repeated refusal must leave one
    // note standing, not add a second.
    QCOMPARE(delegate.hotkeyManager().isRegistered(), letGo);
    QCOMPARE(hotkeys.grabs(), letGo ? QList { defaultHotkey } : QList<QKeyCombination> {});
    QCOMPARE(delegate.hotkeyManager().failureMessage().isEmpty(), letGo);
    QCOMPARE(visibleNotes(QLatin1String(HotkeyFailureNote::objectName)).size(), letGo ? 0 : 1);
}

// The window column is a key into the table that the test builds of its widgets. Of our own
// windows the main panel alone is ready for focus; an unrelated window counts as ready too.
void tst_AppDelegate::activeWindowReadyForFocus_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("ready");
    QTest::newRow("main panel") << "main" << true;
    QTest::newRow("detail panel") << "detail" << false;
    QTest::newRow("preferences") << "preferences" << false;
    QTest::newRow("a window-modal dialog") << "sheet" << false;
    QTest::newRow("another window") << "other" << true;
}

void tst_AppDelegate::activeWindowReadyForFocus()
{
    QFETCH(QString, window);
    QFETCH(bool, ready);
    ShellFixture fixture;
    ContentViewModel& viewModel = fixture.makeViewModel();
    // The application has the keyboard 0.2 s later, before the delegate watches it.
    QWidget keyboard;
    // Activated and awaited before the delegate exists, so that this real activation cannot start
    // the delay that is measured below.
    keyboard.show();
    keyboard.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&keyboard));
    QSignalSpy readiness(&viewModel.panelFocus(), &PanelFocus::windowReadyForFocus);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    QWidget preferences;
    // A plain widget takes the place of the Preferences window, as the delegate recognises that by
    // this pointer.
    delegate.preferencesWindow = &preferences;
    QDialog sheet(delegate.panel());
    sheet.setWindowModality(Qt::WindowModal);
    QWidget other;
    delegate.createDetailPanel(); // as once it has something to show
    const QHash<QString, QWidget*> windows { { "main", delegate.panel() }, { "detail", delegate.detailPanel() },
                                             { "preferences", &preferences }, { "sheet", &sheet }, { "other", &other } };
    QWidget* widget = windows.value(window);
    // Most of these widgets were not shown, and a widget has no window handle until its native
    // window is made. Asking for winId() makes it.
    widget->winId();
    // Reports the activation directly instead of waiting for a window manager, so the delay starts
    // at a known moment of manual time.
    delegate.windowBecameKey(widget->windowHandle());
    // 199 ms must bring nothing and the one after it the signal, which pins the delay to exactly
    // 200 ms.
    fixture.scheduler().advance(std::chrono::milliseconds(199));
    QVERIFY(readiness.isEmpty());
    fixture.scheduler().advance(std::chrono::milliseconds(1));
    // For the windows that are not ready, the delay ends without a signal.
    QCOMPARE(readiness.count(), ready ? 1 : 0);
}

// Once the main panel is active, the grab brings the detail panel (docked where the screen has room:
// the offscreen screen has none beside the main panel).
void tst_AppDelegate::grabShowsTheDockedDetailPanel()
{
    ShellFixture fixture;
    fixture.makeViewModel();
    editorInFrontWithSelection(QStringLiteral("selected words"));
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    // The launch alone does not make the detail panel, so the one awaited below is due to the
    // press.
    QVERIFY(!delegate.detailPanel());
    fixture.hotkeys().press(defaultHotkey);
    // The comma runs the scheduler before each look. Real activation events and scheduled work
    // take turns here, so a single run would not be enough.
    QTRY_VERIFY((fixture.scheduler().runPending(), delegate.detailPanel() && delegate.detailPanel()->isVisible()));
    // Panels that belong together are lined up at their top edges.
    QCOMPARE(delegate.panel()->geometry().top(), delegate.detailPanel()->geometry().top());
    delegate.hideMainWindows();
    QVERIFY(!delegate.panel()->isVisible() && !delegate.detailPanel()->isVisible());
}

// Preferences opened from a panel holds back the focus relays from the request on: a window manager
// may make it active only after a relay that the panel's activation started has run, which would
// raise the detail panel over it. Any window of ours that becomes active ends the wait.
void tst_AppDelegate::preferencesHoldBackFocusRelaysFromTheRequest()
{
    ShellFixture fixture;
    fixture.makeViewModel();
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    QVERIFY(!delegate.isDialogUp());
    delegate.showPreferencesWindow();
    // States the situation under test: the window has been requested but does not have the focus
    // yet, and the dialog must count as up all the same.
    QVERIFY(QGuiApplication::focusWindow() != delegate.preferencesWindow->windowHandle());
    QVERIFY(delegate.isDialogUp());
    // The main panel becomes active instead of Preferences. The wait must end here too, or focus
    // relays would be held back for as long as Preferences stayed in the background.
    delegate.windowBecameKey(delegate.panel()->windowHandle());
    QVERIFY(!delegate.isDialogUp());
    delegate.closePreferencesWindow();
}

// Makes a QApplication, which the widgets in these tests need, unlike the tests that get by with a
// guiless main.
QTEST_MAIN(tst_AppDelegate)
#include "tst_AppDelegate.moc"
