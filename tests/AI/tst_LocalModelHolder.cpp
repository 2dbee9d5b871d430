/*
 * Checks the holder that keeps one model loaded at a time: sharing loads, switching, failing,
 * unloading, and dropping a model that has been idle for too long. Each test has its own holder
 * with a fake runtime. Time stands still until the test moves a manual clock and a manual
 * scheduler, so half an hour of idling passes at once. Requests are answered by the holder's
 * worker thread in order, which the tests use to wait for earlier work to finish.
 */
#include "FakeModelRuntime.h"

#include "AI/LocalAIService.h"
#include "AI/LocalModelHolder.h"
#include "Model/AppSettingsStore.h"
#include "InMemoryUserDefaults.h"
#include "ManualClock.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"

#include "AwaitTask.h"
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString builtIn = QStringLiteral("mlx-community/Qwen3.5-2B-6bit");
const QString other = QStringLiteral("example/other-model");

} // namespace

class tst_LocalModelHolder : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeModelRuntime> m_runtime;
    // Created directly and not set as the shared holder, so these tests touch nothing but their
    // own object.
    std::unique_ptr<LocalModelHolder> m_holder;
    // The clock and the scheduler belong to Platform. These pointers only look at them and hold
    // good until the next init replaces both.
    ManualClock* m_clock = nullptr;
    ManualScheduler* m_scheduler = nullptr;

    std::shared_ptr<LanguageModelContainer> load(const QString& id)
    {
        return awaitTask(m_holder->loadContainer(LocalAIService::modelSpec(id), {}));
    }
    // Also serves as a waiting point: the worker answers in order, so anything queued before this
    // question is done once the answer is here.
    std::optional<QString> cachedId() { return awaitTask(m_holder->cachedModelId()); }
    // Moves time on a minute at a time, so that each watchdog check sees its own time.
    void passMinutes(int minutes)
    {
        for (int i = 0; i < minutes; ++i) {
            // The clock moves before the scheduler, because the check started by the scheduler
            // reads the clock and would otherwise see a time one minute old.
            m_clock->advance(LocalModelHolder::watchdogInterval);
            m_scheduler->advance(LocalModelHolder::watchdogInterval);
            // The answer is not needed. Asking for it waits until the worker has dealt with the
            // check just started.
            cachedId();
        }
    }

private Q_SLOTS:
    void init()
    {
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        auto clock = std::make_unique<ManualClock>();
        // The plain pointer is taken before the ownership moves to Platform, as the unique pointer
        // is empty afterwards.
        m_clock = clock.get();
        Platform::setClock(std::move(clock));
        auto scheduler = std::make_unique<ManualScheduler>();
        m_scheduler = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
        m_runtime = std::make_shared<FakeModelRuntime>();
        m_holder = std::make_unique<LocalModelHolder>(m_runtime);
    }

    void cleanup()
    {
        // The holder still uses the runtime while it shuts down, so it goes first.
        m_holder.reset();
        m_runtime.reset();
    }

    void loadsOnceForTwoRequestsOnTheWorker()
    {
        const auto first = load(builtIn);
        const auto second = load(builtIn);
        QVERIFY(first);
        // Both calls return the very same container. The second finds the model in place, so only
        // one load is recorded.
        QCOMPARE(first, second);
        const QList<ModelConfiguration> loads = m_runtime->visionLanguage.loads();
        QCOMPARE(loads.size(), 1);
        QCOMPARE(loads.at(0).id, builtIn);
        QCOMPARE(loads.at(0).revision, QStringLiteral("main"));
        QCOMPARE(loads.at(0).extraEOSTokens, QSet<QString> { QStringLiteral(" ") });
        // The built-in model goes through the vision-language loader only. Which loader is used
        // depends on the model, as the next tests with the other id show.
        QVERIFY(m_runtime->text.loads().isEmpty());
        QCOMPARE(m_runtime->cacheLimits(), std::vector<qint64> { 826'781'204 });
        QCOMPARE(m_runtime->clearCount(), 0);
        QCOMPARE(cachedId(), builtIn);
        QCOMPARE(m_runtime->visionLanguage.loadThread(), m_holder->workerThread());
        QVERIFY(m_holder->workerThread() != QThread::currentThread());
    }

    // Two requests for a model that is still loading share that one load (and its download).
    void overlappingRequestsShareOneLoad()
    {
        // Keeps the load open, so that the second request surely arrives while the first is still
        // loading and not after it.
        m_runtime->visionLanguage.holdLoads();
        QCoro::Task<std::shared_ptr<LanguageModelContainer>> first = m_holder->loadContainer(LocalAIService::modelSpec(builtIn), {});
        QCoro::Task<std::shared_ptr<LanguageModelContainer>> second = m_holder->loadContainer(LocalAIService::modelSpec(builtIn), {});
        // The load starts on the worker thread, so the test has to keep checking until it shows
        // up.
        QTRY_COMPARE(m_runtime->visionLanguage.loads().size(), 1);
        // The worker takes requests in order: once this one is answered, the second waits too.
        QCOMPARE(cachedId(), std::nullopt);
        m_runtime->visionLanguage.releaseLoads();
        const auto a = awaitTask(std::move(first));
        const auto b = awaitTask(std::move(second));
        QVERIFY(a);
        QCOMPARE(a, b);
        QCOMPARE(m_runtime->visionLanguage.loads().size(), 1);
    }

    void switchingClearsTheCacheAndKeepsTheFirstLimit()
    {
        load(other);
        const QList<ModelConfiguration> textLoads = m_runtime->text.loads();
        QCOMPARE(textLoads.size(), 1);
        // The other model gets a different end token and the text loader, so both come from the
        // model's specification and are not fixed in the holder.
        QCOMPARE(textLoads.at(0).extraEOSTokens, QSet<QString> { QStringLiteral("<end_of_turn>") });
        QCOMPARE(m_runtime->cacheLimits(), std::vector<qint64> { 536'870'912 });

        load(builtIn);
        // The first load cleared nothing, as nothing was held before it. Replacing that model
        // clears the runtime's cache once.
        QCOMPARE(m_runtime->clearCount(), 1);
        QCOMPARE(cachedId(), builtIn);
        // The list still has its single entry: loading the built-in model second does not set the
        // limit that it sets when it is loaded first.
        QCOMPARE(m_runtime->cacheLimits(), std::vector<qint64> { 536'870'912 });
    }

    void reportsProgressOnTheCallersThread()
    {
        // The load still reports its progress once before failing, and that one report is all this
        // test needs.
        m_runtime->text.failNextLoad(QStringLiteral("cut off"));
        QList<QThread*> threads;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
            awaitTask(m_holder->loadContainer(LocalAIService::modelSpec(other), [&](const DownloadProgress&) { threads.append(QThread::currentThread()); })));
        // The load runs on the worker, yet the report arrives on the thread that made the request.
        // Callers may therefore use their own objects in the callback without a lock.
        QCOMPARE(m_runtime->text.loadThread(), m_holder->workerThread());
        QCOMPARE(threads, QList<QThread*> { QThread::currentThread() });
    }

    void aLoadStoppedByItsRequestStartsAgainForTheOneWaitingOnIt()
    {
        m_runtime->visionLanguage.holdLoads();
        const auto stop = std::make_shared<CancelHandle>();
        // Only this request carries the stop handle. It starts the load, and the second request
        // joins it without a handle of its own.
        QCoro::Task<std::shared_ptr<LanguageModelContainer>> stopped = m_holder->loadContainer(LocalAIService::modelSpec(builtIn), {}, stop);
        QCoro::Task<std::shared_ptr<LanguageModelContainer>> waiting = m_holder->loadContainer(LocalAIService::modelSpec(builtIn), {});
        QTRY_COMPARE(m_runtime->visionLanguage.loads().size(), 1);
        // The stop comes while the load is held, so the load finds itself cancelled as soon as it
        // is released.
        stop->cancel();
        m_runtime->visionLanguage.releaseLoads();

        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(std::move(stopped)));
        QVERIFY(awaitTask(std::move(waiting)));
        // The cancelled load ends in an error for its own request only. The waiting one does not
        // inherit that error but causes a second load, which succeeds.
        QCOMPARE(m_runtime->visionLanguage.loads().size(), 2);
        QCOMPARE(cachedId(), builtIn);
    }

    void failedLoadLeavesTheHolderEmpty()
    {
        load(builtIn);
        m_runtime->text.failNextLoad(QStringLiteral("no such model"));
        QList<DownloadProgress> reports;
        // The exception macro checks only the type. Catching it by hand allows the message to be
        // compared too, which must reach the caller unchanged.
        try {
            awaitTask(m_holder->loadContainer(LocalAIService::modelSpec(other), [&](const DownloadProgress& p) { reports.append(p); }));
            QFAIL("the load should have failed");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("no such model"));
        }
        QCOMPARE(reports, (QList<DownloadProgress> { { 1, 2 } }));
        // The built-in model was dropped to make room for the new one, and it is not brought back
        // when that load fails. The cache was cleared once on the way.
        QCOMPARE(cachedId(), std::nullopt);
        QCOMPARE(m_runtime->clearCount(), 1);

        // A failure is not remembered: the next request for the same model goes to the loader
        // again.
        load(other);
        QCOMPARE(m_runtime->text.loads().size(), 2);
        QCOMPARE(cachedId(), other);
    }

    void unloadDropsTheModelAndClearsTheCache()
    {
        load(builtIn);
        awaitTask(m_holder->unload());
        QCOMPARE(cachedId(), std::nullopt);
        QCOMPARE(m_runtime->clearCount(), 1);
        load(builtIn);
        // An unloaded model cannot be handed out again, so the second request needs a new load.
        QCOMPARE(m_runtime->visionLanguage.loads().size(), 2);
    }

    void idleUnload_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<int>("unloadedAtCheck");  // 0: never
        QTest::addColumn<qint64>("storedAfter");
        QTest::newRow("never") << QJsonValue(0) << 0 << qint64(0);
        QTest::newRow("5 minutes") << QJsonValue(5) << 5 << qint64(5);
        QTest::newRow("30 minutes") << QJsonValue(30) << 30 << qint64(30);
        // 7 is not one of the offered choices, so the default of 15 applies. It is also what the
        // setting reads back as afterwards.
        QTest::newRow("7 becomes 15") << QJsonValue(7) << 15 << qint64(15);
        QTest::newRow("absent is 15") << QJsonValue() << 15 << qint64(15);
    }

    void idleUnload()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(int, unloadedAtCheck);
        QFETCH(qint64, storedAfter);
        // A null value stands for a setting that was never written, so the setter is not called
        // and the default is tested.
        if (!stored.isNull())
            AppSettingsStore::shared().setLocalModelUnloadAfterMinutes(stored.toInteger());
        load(builtIn);
        int unloadedAt = 0;
        // 40 checks go past the longest limit of 30, so a model that should go is gone by then.
        // One that should stay has outlasted all the other limits.
        for (int check = 1; check <= 40 && unloadedAt == 0; ++check) {
            m_clock->advance(LocalModelHolder::watchdogInterval);
            // Exactly one check is due in each interval. More would mean that several watchdogs
            // run side by side, and none that the watchdog had stopped too early.
            QCOMPARE(m_scheduler->advance(LocalModelHolder::watchdogInterval), 1);
            // Asking which model is held does not count as using it, or the idle time would start
            // again at every check.
            if (!cachedId())
                unloadedAt = check;
        }
        QCOMPARE(unloadedAt, unloadedAtCheck);
        // Once nothing is loaded, nothing wakes the app; while something is, the checks go on.
        QCOMPARE(m_scheduler->pendingCount(), unloadedAtCheck ? 0 : 1);
        QCOMPARE(AppSettingsStore::shared().localModelUnloadAfterMinutes(), storedAfter);
        QCOMPARE(m_runtime->clearCount(), unloadedAtCheck ? 1 : 0);
    }

    void watchdogStopsAfterAnUnloadAndResumesWithTheNextLoad()
    {
        load(builtIn);
        QCOMPARE(m_scheduler->pendingCount(), 1);
        awaitTask(m_holder->unload());
        // Gives a check that was scheduled before the unload the time to pass. Nothing may be left
        // waiting after it.
        passMinutes(1);
        QCOMPARE(m_scheduler->pendingCount(), 0);
        AppSettingsStore::shared().setLocalModelUnloadAfterMinutes(5);
        load(builtIn);
        // The new load sets up one check again, and five minutes later that watchdog unloads the
        // model as usual.
        QCOMPARE(m_scheduler->pendingCount(), 1);
        passMinutes(5);
        QCOMPARE(cachedId(), std::nullopt);
        QCOMPARE(m_scheduler->pendingCount(), 0);
    }

    void useRenewsTheIdleTime()
    {
        AppSettingsStore::shared().setLocalModelUnloadAfterMinutes(5);
        load(builtIn);
        passMinutes(4);
        // The model is still held, so this request loads nothing. It only starts the idle time
        // again.
        load(builtIn);
        passMinutes(4);
        // Eight minutes have passed since the first request but only four since the second, which
        // is below the limit of five. The next minute reaches it, and the model goes.
        QCOMPARE(cachedId(), builtIn);
        passMinutes(1);
        QCOMPARE(cachedId(), std::nullopt);
        QCOMPARE(m_runtime->visionLanguage.loads().size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_LocalModelHolder)
#include "tst_LocalModelHolder.moc"
