#include "App/StatusItem.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace {

// The window system's word on which window of ours is active; none makes the application inactive.
void activate(QWindow* window)
{
    QWindowSystemInterface::handleWindowActivated(window, Qt::ActiveWindowFocusReason);
    QWindowSystemInterface::flushWindowSystemEvents();
}

} // namespace

// What a click on the tray icon does, as the tray reports it.
class tst_StatusItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leftClickOpensTheMenu();
    void otherClicksLeaveTheMenuToTheTray_data();
    void otherClicksLeaveTheMenuToTheTray();
    void toolTipCarriesTheStatusLine();
    void menuClosedByTheApplicationGoingInactive_data();
    void menuClosedByTheApplicationGoingInactive();
};

// The tray's Activate: the same menu as a right click, at the pointer.
void tst_StatusItem::leftClickOpensTheMenu()
{
    QMenu menu;
    menu.addAction(QStringLiteral("Show Window"));
    StatusItem item(&menu);
    QSignalSpy showWindow(&item, &StatusItem::showWindowRequested);
    item.iconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(menu.isVisible());
    QCOMPARE(showWindow.size(), 0);
    // A second click while it is open leaves it where it is.
    const QPoint at = menu.pos();
    item.iconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(menu.isVisible());
    QCOMPARE(menu.pos(), at);
}

void tst_StatusItem::otherClicksLeaveTheMenuToTheTray_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::newRow("right click (the tray opens the menu)") << QSystemTrayIcon::Context;
    QTest::newRow("double click") << QSystemTrayIcon::DoubleClick;
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick;
}

void tst_StatusItem::otherClicksLeaveTheMenuToTheTray()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QMenu menu;
    menu.addAction(QStringLiteral("Show Window"));
    StatusItem item(&menu);
    QSignalSpy showWindow(&item, &StatusItem::showWindowRequested);
    item.iconActivated(reason);
    QVERIFY(!menu.isVisible());
    QCOMPARE(showWindow.size(), 0);
}

void tst_StatusItem::toolTipCarriesTheStatusLine()
{
    QMenu menu;
    StatusItem item(&menu);
    QCOMPARE(item.currentToolTip(), QStringLiteral("Quorvel"));
    item.setStatusLine(QStringLiteral("Downloading model: 42%"));
    QCOMPARE(item.currentToolTip(), QStringLiteral("Quorvel\nDownloading model: 42%"));
    item.setStatusLine({});
    QCOMPARE(item.currentToolTip(), QStringLiteral("Quorvel"));
}

// Qt closes every popup as the application goes inactive. A menu that opened while a window of
// ours was still taken for active (the panels hidden a moment before the click) comes back when
// that ends; any other close is the user's.
void tst_StatusItem::menuClosedByTheApplicationGoingInactive_data()
{
    QTest::addColumn<bool>("activeAtOpening");
    QTest::addColumn<bool>("closedByDeactivation");
    QTest::addColumn<bool>("late");
    QTest::addColumn<bool>("comesBack");
    QTest::newRow("deactivation as it opens") << true << true << false << true;
    QTest::newRow("deactivation after the opening time") << true << true << true << false;
    QTest::newRow("closed by the user") << true << false << false << false;
    QTest::newRow("opened inactive, closed by the user") << false << false << false << false;
}

void tst_StatusItem::menuClosedByTheApplicationGoingInactive()
{
    QFETCH(bool, activeAtOpening);
    QFETCH(bool, closedByDeactivation);
    QFETCH(bool, late);
    QFETCH(bool, comesBack);
    QWidget panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    activate(activeAtOpening ? panel.windowHandle() : nullptr);
    QMenu menu;
    menu.addAction(QStringLiteral("Show Window"));
    StatusItem item(&menu);
    item.iconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(menu.isVisible());
    const QPoint at = menu.pos();
    if (late)
        QTest::qWait(int(StatusItem::menuOpeningTime.count()) + 100);

    if (closedByDeactivation)
        activate(nullptr);
    else
        menu.hide();
    QVERIFY(!menu.isVisible());
    if (comesBack) {
        QTRY_VERIFY(menu.isVisible());
        QCOMPARE(menu.pos(), at);
    } else {
        QTest::qWait(50);
        QVERIFY(!menu.isVisible());
    }
}

QTEST_MAIN(tst_StatusItem)
#include "tst_StatusItem.moc"
