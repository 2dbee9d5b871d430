#include "App/StatusItem.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

// What a click on the tray icon does, as the tray reports it.
class tst_StatusItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leftClickOpensTheMenu();
    void otherClicksLeaveTheMenuToTheTray_data();
    void otherClicksLeaveTheMenuToTheTray();
    void toolTipCarriesTheStatusLine();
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

QTEST_MAIN(tst_StatusItem)
#include "tst_StatusItem.moc"
