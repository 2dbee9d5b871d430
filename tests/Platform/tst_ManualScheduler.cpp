/*
 * Takes one ManualScheduler through immediate, nested and delayed work, checking the order and the
 * returned counts.
 */
#include "ManualScheduler.h"

#include <QTest>

class tst_ManualScheduler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsDueWorkInOrder()
    {
        ManualScheduler scheduler;
        QStringList log;
        scheduler.postAfter(std::chrono::milliseconds(100), [&] { log << QStringLiteral("late"); });
        scheduler.post([&] {
            log << QStringLiteral("first");
            scheduler.post([&] { log << QStringLiteral("nested"); });
        });
        // Work posted during the run counts in it: first and nested make 2.
        QCOMPARE(scheduler.runPending(), 2);
        QCOMPARE(log, (QStringList { QStringLiteral("first"), QStringLiteral("nested") }));
        // Advances add up: 99 ms leaves the item waiting, 1 more reaches 100.
        QCOMPARE(scheduler.advance(std::chrono::milliseconds(99)), 0);
        QCOMPARE(scheduler.advance(std::chrono::milliseconds(1)), 1);
        QCOMPARE(log.last(), QStringLiteral("late"));
        QCOMPARE(scheduler.pendingCount(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_ManualScheduler)
#include "tst_ManualScheduler.moc"
