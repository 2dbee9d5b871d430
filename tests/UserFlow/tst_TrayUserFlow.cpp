#include "UserFlowSession.h"

#include <QTest>

namespace {

enum class Panels { withKeyboard, hidden };

// Long enough for the panels' 0.05 s look after a loss of the keyboard, and for the window
// manager to pass the keyboard on once they are gone.
constexpr int menuHoldMs = 1500;

} // namespace

Q_DECLARE_METATYPE(Panels)

// The tray icon answers the first click, left or right, with its menu: also while a panel has the
// keyboard, which the menu takes for the time it is open.
class tst_TrayUserFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuOnTheFirstClick_data();
    void menuOnTheFirstClick();
};

void tst_TrayUserFlow::menuOnTheFirstClick_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<Panels>("panels");
    QTest::newRow("right click, a panel with the keyboard") << 3 << Panels::withKeyboard;
    QTest::newRow("left click, a panel with the keyboard") << 1 << Panels::withKeyboard;
    QTest::newRow("right click, panels hidden") << 3 << Panels::hidden;
    QTest::newRow("left click, panels hidden") << 1 << Panels::hidden;
}

void tst_TrayUserFlow::menuOnTheFirstClick()
{
    QFETCH(int, button);
    QFETCH(Panels, panels);
    UserFlowSession session;
    QVERIFY(session.startTray());
    QVERIFY(session.startReturningUser());
    if (panels == Panels::hidden) {
        QVERIFY(session.press(QStringLiteral("Escape")));
        QVERIFY(session.waitFor([&] { return !session.mainPanel(); }, QStringLiteral("the panels hidden")));
    } else {
        QVERIFY(session.keyboardSettlesIn([&] { return session.mainPanel(); }, QStringLiteral("the keyboard in the main panel")));
    }

    const std::optional<X11Desktop::Window> menu = session.clickTrayIcon(button);
    QVERIFY2(menu, "no menu after one click on the tray icon");
    QVERIFY(session.holdsFor([&] { return session.appPopup().has_value(); }, QStringLiteral("the tray menu open"), menuHoldMs));
    if (panels == Panels::withKeyboard)
        QVERIFY(session.mainPanel());

    // Escape closes the menu; a panel that had the keyboard has it back.
    QVERIFY(session.press(QStringLiteral("Escape")));
    QVERIFY(session.waitFor([&] { return !session.appPopup(); }, QStringLiteral("the tray menu closed")));
    if (panels == Panels::withKeyboard)
        QVERIFY(session.keyboardSettlesIn([&] { return session.mainPanel(); }, QStringLiteral("the keyboard back in the main panel")));
}

QTEST_MAIN(tst_TrayUserFlow)
#include "tst_TrayUserFlow.moc"
