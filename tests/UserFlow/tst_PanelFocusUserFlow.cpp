#include "UserFlowSession.h"

#include <QTest>

#include <csignal>

namespace {

constexpr int rounds = 3;
// Long enough for a look the app takes after losing the keyboard, and for the window manager to
// pass the focus on once more.
constexpr int staysUpMs = 1500;
constexpr int panelGap = 4;
// The popup list of "Unload model after", from the top left of Preferences' client area.
constexpr QPoint unloadAfterList { 233, 200 };
// A combo box's list is some rows high; a tooltip is a line high.
constexpr int listMinHeight = 40;
// Into the main panel's strip below its hot-key sheet.
constexpr int belowSheet = 30;
// A blank spot of the main panel's top strip, between its close button and its tool buttons.
constexpr QPoint mainPanelBlankStrip { 100, 25 };
// The hot key presses per place of the main panel.
constexpr int presses = 3;
// Where a dock made a moment late would still show.
constexpr int dockHoldMs = 500;

// The detail panel sits against the main panel, on either side, their tops aligned.
bool docked(const X11Desktop::Window& main, const X11Desktop::Window& detail)
{
    const QRect m = main.geometry;
    const QRect d = detail.geometry;
    return d.top() == m.top() && (d.left() == m.right() + 1 + panelGap || d.right() + 1 + panelGap == m.left());
}

} // namespace

// Where the keyboard goes and which windows stay up when the user moves quickly between the
// other program and ours, on the window manager the tier runs under.
class tst_PanelFocusUserFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hotKeyRightAfterLeavingBringsBothPanels();
    void detailPanelDocksWhereverTheMainPanelIs_data();
    void detailPanelDocksWhereverTheMainPanelIs();
    void clickingAwayRightAfterAPanelLeavesTheKeyboardThere();
    void escapeClosesAnOpenListFirst();
    void theSheetKeepsTheKeyboardFromItsPanel();

private:
    static bool bothPanelsUpWithTheKeyboard(const UserFlowSession& session);
};

// The keyboard ends in the detail panel's prompt, for the grab. The main panel has it a moment
// before, and the window manager may name no window active while it passes it on.
bool tst_PanelFocusUserFlow::bothPanelsUpWithTheKeyboard(const UserFlowSession& session)
{
    const auto main = session.mainPanel();
    const auto detail = session.detailPanel();
    return main && detail && docked(*main, *detail) && session.hasKeyboard(detail);
}

// The hot key pressed the moment the other program has the keyboard back, while the app is
// still taking in that its panels lost it: the panels come back together, docked, with the
// keyboard, and stay.
void tst_PanelFocusUserFlow::hotKeyRightAfterLeavingBringsBothPanels()
{
    UserFlowSession session;
    QVERIFY(session.startReturningUser());
    QVERIFY(session.activateOtherProgram());
    QVERIFY(session.waitFor([&] { return !session.mainPanel(); }, QStringLiteral("the launch's panel hidden")));
    QVERIFY(session.press(QStringLiteral("ctrl+Home")));
    QVERIFY(session.press(QStringLiteral("shift+End")));
    QVERIFY(session.press(QStringLiteral("ctrl+shift+v")));
    QVERIFY(session.waitFor([&] { return bothPanelsUpWithTheKeyboard(session); }, QStringLiteral("both panels with the grab")));

    for (int round = 0; round < rounds; ++round) {
        QVERIFY(session.activateOtherProgram());
        QVERIFY(session.press(QStringLiteral("ctrl+shift+v")));
        QVERIFY(session.waitFor([&] { return bothPanelsUpWithTheKeyboard(session); },
                                QStringLiteral("both panels back, docked, with the keyboard")));
        QVERIFY(session.holdsFor([&] { return bothPanelsUpWithTheKeyboard(session); },
                                 QStringLiteral("both panels up with the keyboard"), staysUpMs));
    }
    session.screenshot(QStringLiteral("panel-focus-hot-key-after-leaving"));
    QVERIFY(session.otherProgramUntouched());
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

void tst_PanelFocusUserFlow::detailPanelDocksWhereverTheMainPanelIs_data()
{
    // The main panel opens beside the pointer where the hot key is pressed. The screen is
    // 1920 x 1080; the other program's window lies in its middle.
    QTest::addColumn<QPoint>("pointer");
    QTest::newRow("pointer in the middle") << QPoint(960, 540);
    QTest::newRow("pointer at the left edge") << QPoint(1, 700);
    // No room on the main panel's right for the detail panel.
    QTest::newRow("pointer at the right edge") << QPoint(1918, 300);
    QTest::newRow("pointer in the top-left corner") << QPoint(1, 1);
    QTest::newRow("pointer in the bottom-right corner") << QPoint(1918, 1078);
}

// The hot key pressed again and again with the main panel in different places: every time the
// detail panel comes up against it, on the screen, with the keyboard in our panels.
void tst_PanelFocusUserFlow::detailPanelDocksWhereverTheMainPanelIs()
{
    QFETCH(QPoint, pointer);
    UserFlowSession session;
    QVERIFY(session.startReturningUser());
    QVERIFY(session.activateOtherProgram());
    QVERIFY(session.waitFor([&] { return !session.mainPanel(); }, QStringLiteral("the launch's panel hidden")));
    QVERIFY(session.press(QStringLiteral("ctrl+Home shift+End")));
    const QRect screen(0, 0, 1920, 1080);
    // The keyboard ends in the detail panel's prompt, for the grab (the main panel has it a moment
    // before).
    const auto dockedOnScreen = [&] {
        const auto main = session.mainPanel();
        const auto detail = session.detailPanel();
        return main && detail && docked(*main, *detail) && screen.contains(main->geometry) && screen.contains(detail->geometry)
            && session.hasKeyboard(detail);
    };
    const auto hotKeyDocks = [&](const QString& what) {
        return session.pointAt(pointer) && session.press(QStringLiteral("ctrl+shift+v")) && session.waitFor(dockedOnScreen, what)
            && session.holdsFor(dockedOnScreen, what, dockHoldMs);
    };
    QVERIFY(hotKeyDocks(QStringLiteral("both panels docked with the grab")));
    for (int press = 0; press < presses; ++press) {
        QVERIFY(session.activateOtherProgram());
        QVERIFY(session.waitFor([&] { return !session.mainPanel(); }, QStringLiteral("the panels hidden")));
        QVERIFY(hotKeyDocks(QStringLiteral("both panels back, docked")));
    }
    session.screenshot(QStringLiteral("panel-docking-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    QVERIFY(session.otherProgramUntouched());
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

// A click on the main panel and at once one into the other program: the keyboard stays in that
// program and the panels go. The panel's look for the keyboard 0.2 s after it became active
// must not take it back from there.
void tst_PanelFocusUserFlow::clickingAwayRightAfterAPanelLeavesTheKeyboardThere()
{
    UserFlowSession session;
    QVERIFY(session.startReturningUser());
    // The panels open beside the pointer, away from the other program's lower part.
    QVERIFY(session.pointAt(QPoint(1900, 100)));
    QVERIFY(session.showPanelsWithText("Text to fix.\n"));
    const auto other = session.desktop().describe(session.otherProgramWindow());
    const QPoint inOther(other.geometry.left() + other.geometry.width() / 4, other.geometry.bottom() - 20);
    QVERIFY(!session.mainPanel()->geometry.contains(inOther) && !session.detailPanel()->geometry.contains(inOther));
    const auto otherWithTheKeyboard = [&] {
        return !session.mainPanel() && !session.detailPanel() && session.desktop().activeWindow() == other.id;
    };

    QVERIFY(session.click(session.mainPanel()->geometry.topLeft() + mainPanelBlankStrip));
    QVERIFY(session.click(inOther));
    QVERIFY(session.waitFor(otherWithTheKeyboard, QStringLiteral("the other program with the keyboard, the panels gone")));
    QVERIFY(session.holdsFor(otherWithTheKeyboard, QStringLiteral("the keyboard kept in the other program"), staysUpMs));
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

// Escape on a combo box's open list in Preferences closes the list only; the next Escape closes
// the window.
void tst_PanelFocusUserFlow::escapeClosesAnOpenListFirst()
{
    UserFlowSession session;
    QVERIFY(session.startReturningUser());
    QVERIFY(session.runLaterStart({ QStringLiteral("quorvel://preferences") }) == 0);
    std::optional<X11Desktop::Window> preferences;
    QVERIFY(session.waitFor([&] {
        preferences = session.appWindowTitled(QStringLiteral("Preferences"));
        return preferences && session.desktop().activeWindow() == preferences->id;
    }, QStringLiteral("Preferences with the keyboard")));
    const auto listUp = [&] {
        const QList<X11Desktop::Window> windows = session.desktop().viewableWindowsOf(session.appPid());
        return std::any_of(windows.cbegin(), windows.cend(), [](const X11Desktop::Window& window) {
            return window.overrideRedirect && !window.embedded && window.geometry.height() > listMinHeight;
        });
    };
    const auto preferencesUp = [&] {
        return session.appWindowTitled(QStringLiteral("Preferences")) && session.desktop().activeWindow() == preferences->id;
    };

    QVERIFY(session.click(preferences->geometry.topLeft() + unloadAfterList));
    QVERIFY(session.waitFor(listUp, QStringLiteral("the list of \"Unload model after\"")));
    session.screenshot(QStringLiteral("panel-focus-preferences-list-open"));
    QVERIFY(session.press(QStringLiteral("Escape")));
    QVERIFY(session.waitFor([&] { return !listUp(); }, QStringLiteral("the list closed")));
    QVERIFY(session.holdsFor(preferencesUp, QStringLiteral("Preferences up with the keyboard"), staysUpMs));
    session.screenshot(QStringLiteral("panel-focus-preferences-list-closed"));

    QVERIFY(session.press(QStringLiteral("Escape")));
    QVERIFY(session.waitFor([&] { return !session.appWindowTitled(QStringLiteral("Preferences")); },
                            QStringLiteral("Preferences closed")));
    QVERIFY(session.otherProgramUntouched());
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

// The first launch's hot-key sheet holds its panel modal. When the window manager gives that panel
// the keyboard (the hot key shows it again, the user clicks it), the sheet takes it: a panel under
// its sheet would swallow every key. Then Return answers the sheet.
void tst_PanelFocusUserFlow::theSheetKeepsTheKeyboardFromItsPanel()
{
    UserFlowSession session;
    QVERIFY(session.startOtherProgram());
    QVERIFY(session.startApp());
    std::optional<X11Desktop::Window> sheet;
    const auto sheetActive = [&] {
        sheet = session.appWindowTitled(QStringLiteral("Choose Global Hotkey"));
        return sheet && session.desktop().activeWindow() == sheet->id;
    };
    QVERIFY(session.waitFor(sheetActive, QStringLiteral("the hot-key sheet with the keyboard")));

    QVERIFY(session.press(QStringLiteral("ctrl+shift+v")));
    QVERIFY(session.holdsFor(sheetActive, QStringLiteral("the sheet with the keyboard after the hot key"), staysUpMs));
    const auto panel = session.mainPanel();
    QVERIFY(panel);
    QVERIFY(session.click(QPoint(panel->geometry.center().x(), panel->geometry.bottom() - belowSheet)));
    QVERIFY(session.waitFor(sheetActive, QStringLiteral("the sheet with the keyboard after a click on its panel")));
    QVERIFY(session.holdsFor(sheetActive, QStringLiteral("the sheet with the keyboard"), staysUpMs));
    session.screenshot(QStringLiteral("panel-focus-sheet-after-click"));

    QVERIFY(session.press(QStringLiteral("Return"))); // "Save"
    QVERIFY(session.waitFor([&] { return !session.appWindowTitled(QStringLiteral("Choose Global Hotkey")); },
                            QStringLiteral("the sheet answered")));
    QVERIFY(session.otherProgramUntouched());
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

QTEST_GUILESS_MAIN(tst_PanelFocusUserFlow)
#include "tst_PanelFocusUserFlow.moc"
