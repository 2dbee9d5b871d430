#include "Platform/freedesktop/SecretServiceKeychain.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using Status = Keychain::Status;

// The keyring when no Secret Service can be reached: nothing may hang and nothing may be stored
// anywhere else.
class tst_SecretServiceKeychainNoService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QByteArray busAddress(const QString& name) const
    {
        return "unix:path=" + m_dir.filePath(name).toUtf8();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
    }

    // First: GLib keeps handing out a failed bus connection for a while, so the fresh connection
    // this case needs must come before the failing one below.
    void silentBusTimesOut()
    {
        // A bus that accepts the connection and never answers, like a keyring waiting for its unlock prompt.
        QLocalServer bus;
        QVERIFY(bus.listen(m_dir.filePath(QStringLiteral("silent-bus"))));
        QList<QLocalSocket*> connections;
        connect(&bus, &QLocalServer::newConnection, this, [&] { connections.append(bus.nextPendingConnection()); });
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress(QStringLiteral("silent-bus")));

        SecretServiceKeychain keychain(300ms);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(QCoro::waitFor(keychain.read(QStringLiteral("Quorvel"), QStringLiteral("OPENAI_API_KEY"))).status, Status::timedOut);
        QCOMPARE(QCoro::waitFor(keychain.write(QStringLiteral("Quorvel"), QStringLiteral("OPENAI_API_KEY"), "sk-secret")), Status::timedOut);
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

        // Hanging up lets the abandoned jobs end, so they clean up after themselves.
        for (QLocalSocket* connection : std::as_const(connections))
            connection->abort();
        bus.close();
        QTest::qWait(500);
    }

    void noBusAnswersQuickly()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress(QStringLiteral("no-bus")));
        SecretServiceKeychain keychain(20s);
        QElapsedTimer clock;
        clock.start();
        const Keychain::ReadResult read = QCoro::waitFor(keychain.read(QStringLiteral("Quorvel"), QStringLiteral("OPENAI_API_KEY")));
        QVERIFY(read.status != Status::success);
        QVERIFY(read.secret.isEmpty());
        const Status written = QCoro::waitFor(keychain.write(QStringLiteral("Quorvel"), QStringLiteral("OPENAI_API_KEY"), "sk-secret"));
        QCOMPARE(written, Status::unavailable);
        QVERIFY(!Keychain::failureMessage(written).isEmpty());
        QCOMPARE(QCoro::waitFor(keychain.remove(QStringLiteral("Quorvel"), QStringLiteral("OPENAI_API_KEY"))), Status::unavailable);
        // Well below the keychain's own 20 s time-out: the failure came back at once.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(tst_SecretServiceKeychainNoService)
#include "tst_SecretServiceKeychainNoService.moc"
