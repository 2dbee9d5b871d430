/*
 * Exercises WorkerPool::parallelFor, which splits a range of items into pieces and hands them to a
 * callback as begin and end. The tests check that the items are covered exactly once, that several
 * threads can share one pool, and that an exception from a piece reaches the caller only after the
 * other pieces have ended. They read their results right after the call, so they rely on
 * parallelFor blocking until the job is done. Rows with zero threads make the caller do the work
 * itself.
 */
#include "Runtime/WorkerPool.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

class tst_WorkerPool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void coversEveryItemOnce_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("grain");
        QTest::newRow("one piece") << 3 << 10 << 100;
        QTest::newRow("more pieces than threads") << 3 << 1000 << 1;
        // 37 items at a grain of 5 leave 2 over, which have to join a larger piece instead of
        // forming their own.
        QTest::newRow("uneven") << 2 << 37 << 5;
        QTest::newRow("a large job") << 3 << 200000 << 2;
        QTest::newRow("no helpers") << 0 << 50 << 1;
        QTest::newRow("nothing") << 3 << 0 << 1;
    }
    void coversEveryItemOnce()
    {
        QFETCH(int, threads);
        QFETCH(int, count);
        QFETCH(int, grain);
        WorkerPool pool(threads);
        std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
        // Pieces may run on other threads, where a failed QVERIFY would merely return from the
        // lambda, so they set a flag that is checked afterwards.
        std::atomic<bool> smallPiece { false };
        for (int round = 0; round < 20; ++round) {
            pool.parallelFor(count, grain, [&](int begin, int end) {
                // The minimum covers a job smaller than its grain: 10 items at a grain of 100 may
                // come as one piece of 10.
                if (end - begin < std::min(grain, count))
                    smallPiece = true;
                for (int i = begin; i < end; ++i)
                    ++seen[size_t(i)];
            });
        }
        QVERIFY(!smallPiece);
        for (const std::atomic<int>& times : seen)
            QCOMPARE(times.load(), 20);
    }

    void servesSeveralCallers()
    {
        WorkerPool pool(3);
        std::atomic<long> total { 0 };
        std::vector<std::thread> callers;
        for (int c = 0; c < 4; ++c) {
            callers.emplace_back([&] {
                for (int round = 0; round < 50; ++round)
                    pool.parallelFor(100, 1, [&](int begin, int end) { total += end - begin; });
            });
        }
        // Joined before total is read and before the pool and the captured locals go out of scope.
        for (std::thread& caller : callers)
            caller.join();
        QCOMPARE(total.load(), 4L * 50 * 100);
    }

    void throwReachesTheCallerAfterEveryPieceEnded_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("everyPiece");
        QTest::newRow("one piece throws") << 3 << false;
        QTest::newRow("every piece throws") << 3 << true;
        QTest::newRow("no helpers") << 0 << false;
    }
    // The pieces that do not throw stay busy a while, so that a caller leaving early would find
    // some of them still running.
    void throwReachesTheCallerAfterEveryPieceEnded()
    {
        QFETCH(int, threads);
        QFETCH(bool, everyPiece);
        WorkerPool pool(threads);
        for (int round = 0; round < 10; ++round) {
            std::atomic<int> running { 0 };
            std::atomic<bool> thrown { false };
            bool caught = false;
            try {
                pool.parallelFor(64, 1, [&](int, int) {
                    ++running;
                    // exchange returns the old value, so just the first piece to get here sees
                    // false and throws. With everyPiece set, the flag is not consulted.
                    const bool throwHere = everyPiece || !thrown.exchange(true);
                    if (!throwHere) {
                        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
                        while (std::chrono::steady_clock::now() < until) { }
                    }
                    // Lowered before the throw, so a failed piece does not count as running, and a
                    // value above zero after the call means that parallelFor returned too early.
                    --running;
                    if (throwHere)
                        throw std::runtime_error("piece failed");
                });
            } catch (const std::runtime_error& error) {
                caught = QByteArray(error.what()) == "piece failed";
            }
            QVERIFY(caught);
            QCOMPARE(running.load(), 0);
        }
        // The pool goes on serving after a failed job.
        std::atomic<int> total { 0 };
        pool.parallelFor(100, 1, [&](int begin, int end) { total += end - begin; });
        QCOMPARE(total.load(), 100);
    }
};

QTEST_GUILESS_MAIN(tst_WorkerPool)
#include "tst_WorkerPool.moc"
