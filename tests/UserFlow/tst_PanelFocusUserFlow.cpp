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
    void escapeClosesAnOpenListFirst();
    void theSheetKeepsTheKeyboardFromItsPanel();

private:
    static bool bothPanelsUpWithTheKeyboard(const UserFlowSession& session);
};

bool tst_PanelFocusUserFlow::bothPanelsUpWithTheKeyboard(const UserFlowSession& session)
{
    const auto main = session.mainPanel();
    const auto detail = session.detailPanel();
    return main && detail && docked(*main, *detail) && session.isAppWindowActive();
}

// The hot key pressed the moment the other program has the keyboard back, while the app is
// still taking in that its panels lost it: the panels come back together, docked, with the
// keyboard, and stay.
void tst_PanelFocusUserFlow::hotKeyRightAfterLeavingBringsBothPanels()
{
    UserFlowSession session;
    session.writeSettings(UserFlowSession::returningUser());
    QVERIFY(session.startOtherProgram());
    QVERIFY(session.startApp());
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

// Escape on a combo box's open list in Preferences closes the list only; the next Escape closes
// the window.
void tst_PanelFocusUserFlow::escapeClosesAnOpenListFirst()
{
    UserFlowSession session;
    session.writeSettings(UserFlowSession::returningUser());
    QVERIFY(session.startOtherProgram());
    QVERIFY(session.startApp());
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
