/*
 * Checks that the tray icon becomes available when a tray host's watcher joins the session bus
 * after the StatusItem was made. The item comes first, then LateWatcher is exported from a second
 * thread, and the test waits for the item to notice. The bus must have no such watcher at the
 * start.
 */
#include "App/StatusItem.h"

#include <QDBusConnection>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {

// A tray host's watcher that turns up after Quorvel started, as at a desktop's autostart. It lives
// on a thread of its own so that Quorvel's blocking calls to it can be answered.
class LateWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
public:
    // True from the first read, so the signal below is not emitted.
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredStatusNotifierItems() const { return {}; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString&) { }
    void RegisterStatusNotifierHost(const QString&) { }

Q_SIGNALS:
    void StatusNotifierHostRegistered();
};

} // namespace

class tst_StatusItemDBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void iconAppearsWhenTheTrayHostComesLate();
};

void tst_StatusItemDBus::iconAppearsWhenTheTrayHostComesLate()
{
    QMenu menu;
    StatusItem item(&menu);
    QVERIFY(!item.isAvailable());
    QSignalSpy available(&item, &StatusItem::becameAvailable);

    QThread thread;
    LateWatcher watcher;
    watcher.moveToThread(&thread);
    thread.start();
    QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("host"));
    // The object is exported before the name is taken, so whoever reacts to the name finds it
    // there.
    QVERIFY(host.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportAllContents));
    QVERIFY(host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    QTRY_VERIFY(item.isAvailable());
    QCOMPARE(available.size(), 1);
    host.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    // The thread must have ended before the QThread is destroyed, since Qt aborts on destroying a
    // running one.
    thread.quit();
    thread.wait();
}

QTEST_MAIN(tst_StatusItemDBus)
#include "tst_StatusItemDBus.moc"
