/*
 * Drives HotkeyRoad against a fake shell, in-memory platform services and a scheduler that moves
 * only when told to, so a press plays out step by step with no display. A typical test sets the
 * host's state, presses, and then reads the shell's log, the capture counters or the keyboard hold
 * to see which way the road went. Work the road puts off runs with the scheduler's pending turn,
 * and its later looks at the keyboard come only when a test advances the clock.
 */
#include "App/FocusRelays.h"
#include "App/HotkeyRoad.h"
#include "FakeShellHost.h"
#include "InMemoryKeyboardHold.h"
#include "InMemoryWorkspace.h"
#include "Model/AppSettings.h"
#include "InMemoryUserDefaults.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"

#include <QTest>

using Panel = ShellHost::Panel;
using namespace std::chrono_literals;

// QTest stores table cells through Qt's meta-type system, so addColumn and QFETCH need these types
// known to it.
Q_DECLARE_METATYPE(HotkeyRoad::KeyboardAtPress)
Q_DECLARE_METATYPE(std::optional<std::chrono::nanoseconds>)

// From a hot-key press to the main panel, on a fake shell; the log holds the shell's and the view
// model's calls and the notifications posted, in order.
class tst_HotkeyRoad : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> m_shell;
    // Built from the shell's host, as the road is from both. Members are destroyed in reverse, so
    // this order also takes the road down first.
    std::unique_ptr<FocusRelays> m_relays;
    std::unique_ptr<HotkeyRoad> m_road;
    std::optional<HotkeyRoad::Grab> m_captured;
    int m_captures = 0;
    // The argument of the latest capture, empty until one has run. Comparing it with
    // optional(false) therefore also shows that a capture took place.
    std::optional<bool> m_leftBehind;
    // Not owned: Platform is given the hold in init, and this pointer lets a test set its state
    // and count its releases.
    InMemoryKeyboardHold* m_hold = nullptr;

    // Whether the panels were on screen before the first showing; false when none was announced.
    bool firstShowWasAlreadyVisible() const { return m_shell->shows.value(0, false); }

    // Handles the press and then runs the turn it was put off to, so the capture and the show are
    // done on return. The later looks at the keyboard are not: they need advance().
    void press(HotkeyRoad::KeyboardAtPress atPress = HotkeyRoad::KeyboardAtPress::unknown)
    {
        m_road->handleGlobalHotkey(atPress);
        m_shell->scheduler->runPending();
    }

private Q_SLOTS:
    // Runs before each test and each data row, so no log, counter or setting carries over. The
    // platform services go in before the road is built.
    void init()
    {
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        auto hold = std::make_unique<InMemoryKeyboardHold>();
        // Taken before the move, which leaves the unique_ptr empty.
        m_hold = hold.get();
        Platform::setKeyboardHold(std::move(hold));
        m_shell = std::make_unique<ShellFixture>();
        m_relays = std::make_unique<FocusRelays>(m_shell->host);
        m_relays->follow(m_shell->focus);
        m_captured = HotkeyRoad::Grab { "selected words", std::nullopt };
        m_captures = 0;
        m_leftBehind.reset();
        // Logs its own run, so that a test can check where the capture falls among the shell's
        // calls.
        m_road = std::make_unique<HotkeyRoad>(m_shell->host, *m_relays, [this](bool leftBehind) {
            ++m_captures;
            m_leftBehind = leftBehind;
            m_shell->log << "capture";
            return m_captured;
        });
        m_shell->watchPanelEvents();
        m_shell->watchFocus();
    }

    // The workspace goes first, so a front program set by one row is not seen by the next test.
    // Then the road, the relays and the shell go, each before what it was built from.
    void cleanup()
    {
        Platform::setWorkspace(nullptr);
        m_road.reset();
        m_relays.reset();
        m_shell.reset();
    }

    // A press is a repeat only when all three agree: a panel is active, no other program's window
    // is in front, and the keyboard was not elsewhere at the press. One contrary sign makes it a
    // fresh press with a capture.
    void repeatOnlyWhileAPanelIsActive_data()
    {
        using At = HotkeyRoad::KeyboardAtPress;
        QTest::addColumn<bool>("mainVisible");
        QTest::addColumn<std::optional<Panel>>("active");
        // The window manager names another program's window active (Qt still counts the panel
        // active a moment after the user went back to that program).
        QTest::addColumn<bool>("otherProgramFront");
        QTest::addColumn<At>("atPress");
        QTest::addColumn<bool>("repeat");
        QTest::newRow("main panel active") << true << std::optional(Panel::main) << false << At::unknown << true;
        QTest::newRow("detail panel active") << true << std::optional(Panel::detail) << false << At::unknown << true;
        QTest::newRow("visible, another program active") << true << std::optional<Panel>() << true << At::unknown << false;
        QTest::newRow("main panel active for Qt, another program's for the window manager")
            << true << std::optional(Panel::main) << true << At::unknown << false;
        QTest::newRow("hidden") << false << std::optional<Panel>() << false << At::unknown << false;
        QTest::newRow("main panel active, and it was at the press") << true << std::optional(Panel::main) << false << At::ours << true;
        // The app was starting: its panel took the keyboard between the press and its handling.
        QTest::newRow("main panel active since the press") << true << std::optional(Panel::main) << false << At::elsewhere << false;
    }

    void repeatOnlyWhileAPanelIsActive()
    {
        QFETCH(bool, mainVisible);
        QFETCH(std::optional<Panel>, active);
        QFETCH(bool, otherProgramFront);
        QFETCH(HotkeyRoad::KeyboardAtPress, atPress);
        QFETCH(bool, repeat);
        auto workspace = std::make_unique<InMemoryWorkspace>();
        if (otherProgramFront) {
            workspace->frontmost.emplace();
            // Any id but this process's own will do, as that is what makes the front window
            // another program's.
            workspace->frontmost->processIdentifier = QCoreApplication::applicationPid() + 1;
            workspace->frontmost->window = 7;
        }
        Platform::setWorkspace(std::move(workspace));
        m_shell->host.mainVisible = mainVisible;
        m_shell->host.detailVisible = mainVisible;
        m_shell->host.active = active;
        press(atPress);
        if (repeat) {
            // The whole log is compared, so a capture or a second placing would fail here. The
            // main panel is the one brought forward even when the detail panel was active.
            QCOMPARE(m_shell->log, (QStringList { "makeKeyAndOrderFront main", "globalHotkeyRepeated" }));
            return;
        }
        QCOMPARE(m_captures, 1);
        // Only a keyboard known to have been elsewhere counts as left behind; unknown gives false,
        // as in the "hidden" row.
        QCOMPARE(m_leftBehind, std::optional(atPress == HotkeyRoad::KeyboardAtPress::elsewhere));
        // Placed beside the pointer again even when it was on screen.
        QVERIFY(m_shell->log.contains("positionPanels"));
        QCOMPARE(firstShowWasAlreadyVisible(), mainVisible);
    }

    void keyboardAtThePress_data()
    {
        using At = HotkeyRoad::KeyboardAtPress;
        using T = std::optional<std::chrono::nanoseconds>;
        // An empty pressedAt is a press whose time is unknown; an empty oursSince means no window
        // of ours has the keyboard.
        QTest::addColumn<T>("pressedAt");
        QTest::addColumn<T>("oursSince");
        QTest::addColumn<At>("expected");
        QTest::newRow("time unknown") << T() << T(5s) << At::unknown;
        QTest::newRow("ours since before the press") << T(10s) << T(5s) << At::ours;
        // The boundary belongs to ours: 5s against 5s is ours, while 5.001s against 5s is already
        // elsewhere.
        QTest::newRow("ours since the same moment") << T(5s) << T(5s) << At::ours;
        QTest::newRow("ours since after the press") << T(5s) << T(5s + 1ms) << At::elsewhere;
        QTest::newRow("none of ours has it") << T(5s) << T() << At::elsewhere;
    }

    void keyboardAtThePress()
    {
        QFETCH(std::optional<std::chrono::nanoseconds>, pressedAt);
        QFETCH(std::optional<std::chrono::nanoseconds>, oursSince);
        QFETCH(HotkeyRoad::KeyboardAtPress, expected);
        QCOMPARE(HotkeyRoad::keyboardAt(pressedAt, oursSince), expected);
    }

    void textReachesTheViewModelBeforeThePanelMoves()
    {
        // Makes the closing of the preferences window part of the log, where it must come before
        // the capture.
        m_shell->host.preferencesVisible = true;
        // Called directly and not through press(), which would run the pending turn before the
        // check that nothing has been captured yet.
        m_road->handleGlobalHotkey();
        QCOMPARE(m_captures, 0); // one turn later
        m_shell->scheduler->runPending();
        // Exact in order and number. The text is applied and the paste target remembered before
        // the main panel is brought forward, and the prompt gets the focus only after
        // windowDidShow.
        const QStringList expected {
            "closePreferencesWindow",
            "capture",
            "applyGrabbedText selected words",
            "rememberPasteTarget",
            "positionPanels",
            "makeKeyAndOrderFront main",
            "applyScreenCaptureSharing",
            "dismissPromptsAndAlerts 0",
            "updateDetailPanel",
            "updateDetailPanel",
            "makeKeyAndOrderFront detail",
            "windowDidShow",
            "focus prompt input",
        };
        QCOMPARE(m_shell->log, expected);
        QVERIFY(m_shell->host.mainPanelPresented);
    }

    void promptFocusOnlyForANonBlankGrab_data()
    {
        QTest::addColumn<std::optional<HotkeyRoad::Grab>>("captured");
        QTest::addColumn<bool>("focus");
        // Spaces around a letter do not make a grab blank; the next row holds nothing but white
        // space.
        QTest::newRow("text") << std::optional(HotkeyRoad::Grab { " a ", std::nullopt }) << true;
        QTest::newRow("blank") << std::optional(HotkeyRoad::Grab { " \n\t", std::nullopt }) << false;
        QTest::newRow("nothing captured") << std::optional<HotkeyRoad::Grab>() << false;
    }

    void promptFocusOnlyForANonBlankGrab()
    {
        QFETCH(std::optional<HotkeyRoad::Grab>, captured);
        QFETCH(bool, focus);
        m_captured = captured;
        press();
        // Even nothing captured is delivered: it clears the previous grab, and the panel opens.
        QVERIFY(m_shell->log.contains("applyGrabbedText " + (captured ? captured->text : QString())));
        // The two outcomes exclude each other: either the prompt gets the focus or the default
        // history item is selected. contains() matches whole log entries, so the text must also
        // arrive untrimmed.
        QCOMPARE(m_shell->log.contains("focus prompt input"), focus);
        QCOMPARE(m_shell->log.contains("selectDefaultClipboardItem 1"), !focus);
        QVERIFY(m_shell->log.contains("windowDidShow"));
    }

    void withoutViewModelNothingShows()
    {
        m_shell->host.model = nullptr;
        press();
        QVERIFY(m_shell->shows.isEmpty());
        QCOMPARE(m_shell->hotkeyRepeats, 0);
        QVERIFY(!m_shell->log.contains("makeKeyAndOrderFront main"));
    }

    void pinnedVisiblePanelKeepsItsPlaceAndWork()
    {
        // Written to the in-memory defaults, which init replaces before the next test.
        Platform::userDefaults().setValue(AppSettings::mainWindowPinnedKey, true);
        m_shell->host.mainVisible = true;
        // Asks for the show directly, so neither the repeat check nor a capture comes into it.
        m_road->showMainWindow(false);
        m_shell->scheduler->runPending();
        QVERIFY(!m_shell->log.contains("positionPanels"));
        QVERIFY(!m_shell->log.contains("dismissPromptsAndAlerts 0"));
        QVERIFY(firstShowWasAlreadyVisible());
    }

    // The keys typed since the press wait until the keyboard is where the show put it.
    void heldKeysGoWhereTheShowPutTheKeyboard_data()
    {
        // A release needs text focus in the right panel: the detail panel after a grab, the main
        // panel when nothing was grabbed.
        QTest::addColumn<std::optional<HotkeyRoad::Grab>>("captured");
        QTest::addColumn<std::optional<Panel>>("activeAfterShow");
        QTest::addColumn<bool>("textFocus");
        QTest::addColumn<bool>("released");
        const auto text = std::optional(HotkeyRoad::Grab { "words", std::nullopt });
        const auto nothing = std::optional<HotkeyRoad::Grab>();
        QTest::newRow("grab, prompt focused") << text << std::optional(Panel::detail) << true << true;
        QTest::newRow("grab, detail panel active, prompt not yet") << text << std::optional(Panel::detail) << false << false;
        // Text focus alone is not enough: released now, the keys would land in the main panel and
        // not in the prompt.
        QTest::newRow("grab, main panel taking text") << text << std::optional(Panel::main) << true << false;
        QTest::newRow("grab, another program still active") << text << std::optional<Panel>() << false << false;
        QTest::newRow("nothing grabbed, history taking text") << nothing << std::optional(Panel::main) << true << true;
        QTest::newRow("nothing grabbed, main panel active, history not yet") << nothing << std::optional(Panel::main) << false << false;
        QTest::newRow("nothing grabbed, another program still active") << nothing << std::optional<Panel>() << false << false;
    }

    void heldKeysGoWhenThePanelGoesAgain()
    {
        m_hold->holding = true;
        // Keeps the show from making a panel active by itself, so the release can only come from
        // the panel being hidden again.
        m_shell->host.windowManagerActivates = false;
        press();
        m_shell->host.mainVisible = false;
        m_shell->scheduler->advance(HotkeyRoad::keyboardLookInterval);
        QCOMPARE(m_hold->releases, 1);
    }

    void heldKeysGoWhereTheShowPutTheKeyboard()
    {
        QFETCH(std::optional<HotkeyRoad::Grab>, captured);
        QFETCH(std::optional<Panel>, activeAfterShow);
        QFETCH(bool, textFocus);
        QFETCH(bool, released);
        m_captured = captured;
        m_hold->holding = true;
        m_shell->host.windowManagerActivates = false;
        press();
        // The show alone releases nothing; the road first has to see where the keyboard went.
        QCOMPARE(m_hold->releases, 0);

        m_shell->host.active = activeAfterShow;
        m_shell->host.textFocus = textFocus;
        // One interval brings the road's next look, which finds the state set just above.
        m_shell->scheduler->advance(HotkeyRoad::keyboardLookInterval);
        QCOMPARE(m_hold->releases, released ? 1 : 0);
        QCOMPARE(m_hold->holding, !released);
    }

    void heldKeysGoAtOnceWhenNoShowIsAwaited_data()
    {
        QTest::addColumn<bool>("repeat");
        QTest::newRow("repeat press: the panel has the keyboard") << true;
        QTest::newRow("no view model: no panel comes") << false;
    }

    // No advance() here: both cases must let the keys go within the press itself, as there is no
    // show whose focus could be waited for.
    void heldKeysGoAtOnceWhenNoShowIsAwaited()
    {
        QFETCH(bool, repeat);
        m_hold->holding = true;
        if (repeat) {
            m_shell->host.mainVisible = true;
            m_shell->host.active = Panel::main;
        } else {
            m_shell->host.model = nullptr;
        }
        press();
        QCOMPARE(m_hold->releases, 1);
    }

    // Keys typed while the capture runs and the panels come are kept for them.
    void holdStartsBeforeTheCapture()
    {
        bool holdingDuringCapture = false;
        m_road = std::make_unique<HotkeyRoad>(m_shell->host, *m_relays, [this, &holdingDuringCapture](bool) {
            // The test never sets the hold going, so a true seen here comes from the press.
            holdingDuringCapture = m_hold->isHolding();
            return m_captured;
        });
        press();
        QVERIFY(holdingDuringCapture);
    }

    void pressDuringTheCaptureIsDropped()
    {
        m_road = std::make_unique<HotkeyRoad>(m_shell->host, *m_relays, [this](bool) {
            ++m_captures;
            // If the road took this press, it would capture again from inside the capture, without
            // end. The count is raised on entry, so 1 afterwards shows that the inner press never
            // got that far.
            m_road->performGlobalHotkey(); // handled by the capture's nested event loop
            return m_captured;
        });
        press();
        QCOMPARE(m_captures, 1);
        QCOMPARE(m_shell->log.count("applyGrabbedText selected words"), 1);
        press();
        QCOMPARE(m_captures, 1); // the panel is active now: a repeat
    }
};

// A QCoreApplication is enough, as the shell is a fake and no window is made.
QTEST_GUILESS_MAIN(tst_HotkeyRoad)
#include "tst_HotkeyRoad.moc"
