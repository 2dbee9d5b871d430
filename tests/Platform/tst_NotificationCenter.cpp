/*
 * Checks how NotificationCenter matches observers by name, hands over the payload, ends
 * observations and picks the delivering thread. The tests share one defaultCenter, so each uses
 * names of its own. Handlers capture locals by reference, and the context object that dies with
 * the test is what ends their observation.
 */
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

class tst_NotificationCenter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deliversNameObjectAndUserInfo()
    {
        QObject context;
        QList<Notification> received;
        NotificationCenter::defaultCenter().observe(QStringLiteral("A"), &context,
                                                    [&](const Notification& n) { received << n; });
        auto payload = std::make_shared<int>(7);
        NotificationCenter::defaultCenter().post(QStringLiteral("A"), payload, { { QStringLiteral("text"), QStringLiteral("hi") } });
        NotificationCenter::defaultCenter().post(QStringLiteral("B"));
        QCOMPARE(received.size(), 1);
        QCOMPARE(*std::any_cast<std::shared_ptr<int>>(received[0].object), 7);
        QCOMPARE(received[0].userInfo.value(QStringLiteral("text")).toString(), QStringLiteral("hi"));
    }

    void observationEndsWithContext()
    {
        int calls = 0;
        {
            QObject context;
            NotificationCenter::defaultCenter().observe(QStringLiteral("C"), &context, [&](const Notification&) { ++calls; });
            // This post shows the handler was live, so the final count of 1 proves that the second
            // post reached nobody.
            NotificationCenter::defaultCenter().post(QStringLiteral("C"));
        }
        NotificationCenter::defaultCenter().post(QStringLiteral("C"));
        QCOMPARE(calls, 1);
    }

    void handlerMayRemoveAnotherObserver()
    {
        auto first = std::make_unique<QObject>();
        QObject second;
        int secondCalls = 0;
        // Registered first so that it runs first. A count of 0 for the second handler means the
        // removal already takes effect within the post under way, not just from the next one.
        NotificationCenter::defaultCenter().observe(QStringLiteral("D"), first.get(), [&](const Notification&) {
            NotificationCenter::defaultCenter().removeObserver(&second);
        });
        NotificationCenter::defaultCenter().observe(QStringLiteral("D"), &second, [&](const Notification&) { ++secondCalls; });
        NotificationCenter::defaultCenter().post(QStringLiteral("D"));
        QCOMPARE(secondCalls, 0);
    }

    void postFromWorkerArrivesOnMainThread()
    {
        QObject context;
        QThread* deliveredOn = nullptr;
        NotificationCenter::defaultCenter().observe(QStringLiteral("E"), &context,
                                                    [&](const Notification&) { deliveredOn = QThread::currentThread(); });
        QThread* worker = QThread::create([] { NotificationCenter::defaultCenter().post(QStringLiteral("E")); });
        worker->start();
        worker->wait();
        delete worker;
        // wait() blocks the main thread without running its event loop. A delivery queued for that
        // thread can only arrive while this macro processes events.
        QTRY_VERIFY(deliveredOn != nullptr);
        QCOMPARE(deliveredOn, QCoreApplication::instance()->thread());
    }
};

QTEST_GUILESS_MAIN(tst_NotificationCenter)
#include "tst_NotificationCenter.moc"
