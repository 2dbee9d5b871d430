#include "AwaitTask.h"
#include "Platform/freedesktop/FreedesktopNotificationCenter.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification server on a connection of its own, so that every call crosses the bus.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };

    QStringList capabilities { QStringLiteral("actions"), QStringLiteral("body") };
    QList<Call> calls;
    QList<uint> closed;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        calls.append({ appName, replacesId, icon, summary, body, actions, hints, timeout });
        return replacesId != 0 ? replacesId : ++m_lastId;
    }
    void CloseNotification(uint id) { closed.append(id); }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& key);
    void NotificationClosed(uint id, uint reason);

private:
    uint m_lastId = 40;
};

} // namespace

class tst_FreedesktopNotificationCenterDBus : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeNotificationServer> m_server;
    QDBusConnection m_serverConnection { QString() };

    void startServer()
    {
        m_server = std::make_unique<FakeNotificationServer>();
        m_serverConnection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notification-server"));
        QVERIFY(m_serverConnection.registerObject(objectPath, m_server.get(), QDBusConnection::ExportAllContents));
        QVERIFY(m_serverConnection.registerService(serviceName));
    }

private Q_SLOTS:
    void init() { startServer(); }

    void cleanup()
    {
        m_serverConnection.unregisterService(serviceName);
        m_serverConnection.unregisterObject(objectPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
        m_server.reset();
    }

    // What Notify is given; a second notification under the same identifier replaces the first
    // by its id; removing it closes that id.
    void notifiesReplacesAndCloses()
    {
        FreedesktopNotificationCenter center;
        QVERIFY(awaitTask(center.requestAuthorization()));
        center.add(QStringLiteral("update"), { QStringLiteral("Quorvel Update Available"), QStringLiteral("Quorvel 2.1 is available.") });
        QTRY_COMPARE(m_server->calls.size(), 1);
        const FakeNotificationServer::Call first = m_server->calls.first();
        QCOMPARE(first.appName, QStringLiteral("Quorvel"));
        QCOMPARE(first.replacesId, 0u);
        QCOMPARE(first.summary, QStringLiteral("Quorvel Update Available"));
        QCOMPARE(first.body, QStringLiteral("Quorvel 2.1 is available."));
        QVERIFY(first.actions.size() == 2 && first.actions.first() == QStringLiteral("default"));
        QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("quorvel"));
        QCOMPARE(first.timeout, -1);

        center.add(QStringLiteral("update"), { QStringLiteral("Quorvel Update Available"), QStringLiteral("Quorvel 2.2 is available.") });
        QTRY_COMPARE(m_server->calls.size(), 2);
        QCOMPARE(m_server->calls.at(1).replacesId, 41u);

        center.remove(QStringLiteral("update"));
        QTRY_COMPARE(m_server->closed, QList<uint> { 41u });
    }

    // Two notifications in a row before the server answered the first: the second still
    // replaces the first instead of showing beside it.
    void aQuickReplacementWaitsForTheFirstId()
    {
        FreedesktopNotificationCenter center;
        QVERIFY(awaitTask(center.requestAuthorization()));
        center.add(QStringLiteral("update"), { QStringLiteral("A"), QStringLiteral("one") });
        center.add(QStringLiteral("update"), { QStringLiteral("A"), QStringLiteral("two") });
        QTRY_COMPARE(m_server->calls.size(), 2);
        QCOMPARE(m_server->calls.at(1).replacesId, 41u);
        QCOMPARE(m_server->calls.at(1).body, QStringLiteral("two"));
    }

    // A server that reads markup gets the body escaped; one that does not gets it as it is.
    void bodiesAreEscapedForMarkupServers_data()
    {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        QTest::newRow("body-markup") << true << QStringLiteral("Quorvel &lt;a href=\"x\"&gt;2.1&lt;/a&gt; &amp; more");
        QTest::newRow("plain bodies") << false << QStringLiteral("Quorvel <a href=\"x\">2.1</a> & more");
    }
    void bodiesAreEscapedForMarkupServers()
    {
        QFETCH(bool, markup);
        QFETCH(QString, body);
        if (markup)
            m_server->capabilities << QStringLiteral("body-markup");
        FreedesktopNotificationCenter center;
        QVERIFY(awaitTask(center.requestAuthorization()));
        center.add(QStringLiteral("update"), { QStringLiteral("T"), QStringLiteral("Quorvel <a href=\"x\">2.1</a> & more") });
        QTRY_COMPARE(m_server->calls.size(), 1);
        QCOMPARE(m_server->calls.first().body.replace(QStringLiteral("&quot;"), QStringLiteral("\"")), body);
    }

    // Only a click on our own notification, told by the server itself, is an activation: other
    // programs' ids, other actions and the same signal from another sender are ignored.
    void onlyOurClicksActivate()
    {
        FreedesktopNotificationCenter center;
        QSignalSpy activated(&center, &UserNotificationCenter::activated);
        QVERIFY(awaitTask(center.requestAuthorization()));
        center.add(QStringLiteral("update"), { QStringLiteral("T"), QStringLiteral("B") });
        QTRY_COMPARE(m_server->calls.size(), 1);

        QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
        QDBusMessage spoofed = QDBusMessage::createSignal(objectPath, serviceName, QStringLiteral("ActionInvoked"));
        spoofed << 41u << QStringLiteral("default");
        QVERIFY(stranger.send(spoofed));
        Q_EMIT m_server->ActionInvoked(7, QStringLiteral("default"));
        Q_EMIT m_server->ActionInvoked(41, QStringLiteral("other"));
        Q_EMIT m_server->ActionInvoked(41, QStringLiteral("default"));
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toString(), QStringLiteral("update"));
        QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));

        // Once removed, a late click on it is no longer ours.
        center.remove(QStringLiteral("update"));
        Q_EMIT m_server->ActionInvoked(41, QStringLiteral("default"));
        Q_EMIT m_server->ActionInvoked(42, QStringLiteral("default"));
        QTRY_COMPARE(m_server->closed.size(), 1);
        QCOMPARE(activated.size(), 1);
    }

    // A server that starts after Quorvel (started by the bus on the first call, say) is the one
    // whose clicks count.
    void aServerThatStartsLaterIsHeard()
    {
        cleanup();
        FreedesktopNotificationCenter center;
        QSignalSpy activated(&center, &UserNotificationCenter::activated);
        startServer();
        QVERIFY(awaitTask(center.requestAuthorization()));
        center.add(QStringLiteral("update"), { QStringLiteral("T"), QStringLiteral("B") });
        QTRY_COMPARE(m_server->calls.size(), 1);
        Q_EMIT m_server->ActionInvoked(41, QStringLiteral("default"));
        QTRY_COMPARE(activated.size(), 1);
    }

    // Without a server the request is refused at once, not after the call's time-out; without a
    // bus at all, too.
    void noServerIsAFastRefusal()
    {
        cleanup();
        FreedesktopNotificationCenter center;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!awaitTask(center.requestAuthorization()));
        QVERIFY(timer.elapsed() < FreedesktopNotificationCenter::callTimeoutMs);

        FreedesktopNotificationCenter noBus(QDBusConnection(QStringLiteral("no bus")));
        QVERIFY(!awaitTask(noBus.requestAuthorization()));
        startServer();
    }
};

QTEST_GUILESS_MAIN(tst_FreedesktopNotificationCenterDBus)
#include "tst_FreedesktopNotificationCenterDBus.moc"
