/*
 * Serves the on-device model from one worker thread. The operations that read or change the loaded
 * model are wrapped in coroutines for runOnThread, so the container, its id, the last-use time and
 * the load under way need no lock. A load passes from loadContainer to loadOnWorker, which joins a
 * load of the same id, hands out the container already held, or lets loadNew replace it. Idle
 * unloading moves between two threads: the main thread waits and reads the settings, the worker
 * compares the times and schedules the next check.
 */
#include "LocalModelHolder.h"

#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Runtime/MlxModelRuntime.h"
#include "Runtime/ModelConfiguration.h"
#include "Runtime/LanguageModelContainer.h"
#include "Runtime/ModelFactory.h"
#include "Runtime/RunOnThread.h"

#include <QCoro/QCoroFuture>
#include <QMetaObject>
#include <QObject>
#include <QPromise>

namespace {

std::unique_ptr<LocalModelHolder>& sharedSlot()
{
    static std::unique_ptr<LocalModelHolder> holder;
    return holder;
}

constexpr qint64 fallbackUnloadMinutes = 15;

} // namespace

LocalModelHolder::LocalModelHolder(std::shared_ptr<ModelRuntime> runtime)
    : m_runtime(std::move(runtime))
{
    m_thread.setObjectName(QStringLiteral("LocalModelWorker"));
    m_thread.start();
}

LocalModelHolder::~LocalModelHolder()
{
    // Waiting here keeps the members alive until the worker has ended its event loop; a QThread
    // must not be destroyed while it still runs.
    m_thread.quit();
    m_thread.wait();
}

LocalModelHolder& LocalModelHolder::shared()
{
    auto& holder = sharedSlot();
    if (!holder)
        holder = std::make_unique<LocalModelHolder>(std::make_shared<MlxModelRuntime>());
    return *holder;
}

// Destroys the holder that was there, which waits for its worker, so references taken from
// shared() earlier end here. After a null holder the next shared() builds a new one.
void LocalModelHolder::setShared(std::unique_ptr<LocalModelHolder> holder) { sharedSlot() = std::move(holder); }

QCoro::Task<std::shared_ptr<LanguageModelContainer>> LocalModelHolder::loadContainer(LocalModelSpec model, ProgressHandler progress,
                                                                                     std::shared_ptr<CancelHandle> cancel)
{
    // The download reports on the worker; the caller hears of it on its own thread. The reports
    // are queued before the load's result, so all of them arrive before this task ends.
    QObject receiver;
    const ProgressHandler relay = relayedTo(receiver, progress);
    // A named function, not a temporary in the co_await: g++ 12 would destroy that one twice.
    const std::function<QCoro::Task<std::shared_ptr<LanguageModelContainer>>()> load = [this, model, relay, cancel] { return loadOnWorker(model, relay, cancel); };
    co_return co_await runOnThread(&m_thread, load);
}

QCoro::Task<> LocalModelHolder::download(LocalModelSpec model, ProgressHandler progress, std::shared_ptr<CancelHandle> cancel)
{
    QObject receiver;
    ProgressHandler relay = relayedTo(receiver, progress);
    // The factory gets a callable handler even when the caller gave none, since calling an empty
    // std::function throws. For loads, loadNew does the same.
    if (!relay)
        relay = [](const DownloadProgress&) {};
    const std::function<QCoro::Task<>()> download = [this, model, relay, cancel] { return downloadOnWorker(model, relay, cancel); };
    co_await runOnThread<void>(&m_thread, download);
}

QCoro::Task<> LocalModelHolder::downloadOnWorker(LocalModelSpec model, ProgressHandler progress, std::shared_ptr<CancelHandle> cancel)
{
    ModelFactory& factory = model.visionLanguage ? m_runtime->visionLanguageFactory() : m_runtime->textFactory();
    co_await factory.download(m_runtime->hubClient(), model.configuration, progress, cancel);
}

ProgressHandler LocalModelHolder::relayedTo(QObject& receiver, ProgressHandler progress)
{
    if (!progress)
        return {};
    return [&receiver, progress](const DownloadProgress& report) {
        // The receiver lives on the thread of the waiting call, so the queued call runs in that
        // thread's event loop. The report is copied because the reference need not outlast this
        // callback.
        QMetaObject::invokeMethod(&receiver, [progress, report] { progress(report); }, Qt::QueuedConnection);
    };
}

QCoro::Task<std::shared_ptr<LanguageModelContainer>> LocalModelHolder::loadOnWorker(LocalModelSpec model, ProgressHandler progress,
                                                                                    std::shared_ptr<CancelHandle> cancel)
{
    const QString id = model.configuration.id;
    setCacheLimitOnce(model.cacheLimit);
    // A loop, because several requests may wait on one load. If A's load is cancelled while B and
    // C wait, the first to resume starts its own, and the other finds that one here and waits for
    // it. Other failures are passed on to each waiter.
    while (m_loading && m_loading->id == id) {
        // Copied because m_loading is reset, and perhaps set anew, while this request is
        // suspended.
        const Loading loading = *m_loading;
        try {
            co_return co_await loading.result;
        } catch (...) {
            // Only a load its own request stopped is started again for this one.
            if (!CancelHandle::isCancelled(loading.cancel) || CancelHandle::isCancelled(cancel))
                throw;
        }
    }
    if (m_container && m_cachedModelId == id) {
        m_lastUseDate = Platform::clock().now();
        startUnloadWatchdog();
        // A copy: co_return moves from a plain member.
        co_return std::shared_ptr<LanguageModelContainer>(m_container);
    }
    QPromise<std::shared_ptr<LanguageModelContainer>> promise;
    promise.start();
    // Set before the first co_await of the new load, so that a request arriving while it is
    // suspended finds it and joins.
    m_loading = Loading { id, promise.future(), cancel };
    std::shared_ptr<LanguageModelContainer> container;
    try {
        container = co_await loadNew(model, progress, cancel);
    } catch (...) {
        // Reset before the promise finishes: a waiter that resumes must not find this failed load
        // again and wait on it once more.
        m_loading.reset();
        promise.setException(std::current_exception());
        promise.finish();
        throw;
    }
    m_loading.reset();
    promise.addResult(container);
    promise.finish();
    co_return container;
}

QCoro::Task<std::shared_ptr<LanguageModelContainer>> LocalModelHolder::loadNew(LocalModelSpec model, ProgressHandler progress,
                                                                               std::shared_ptr<CancelHandle> cancel)
{
    // The old model goes before the new one is fetched, so the holder does not keep two in memory.
    // If the load then fails, no model is held.
    if (m_cachedModelId)
        clear();

    ModelFactory& factory = model.visionLanguage ? m_runtime->visionLanguageFactory() : m_runtime->textFactory();
    // Not as a ?: in the call: g++ 12 destroys such a temporary twice around a co_await.
    if (!progress)
        progress = [](const DownloadProgress&) {};
    std::shared_ptr<LanguageModelContainer> container = co_await factory.load(m_runtime->hubClient(), model.configuration, progress, cancel);

    // Recorded only once the factory has succeeded, so the container and its id are set together
    // or not at all.
    m_container = container;
    m_cachedModelId = model.configuration.id;
    m_lastUseDate = Platform::clock().now();
    startUnloadWatchdog();
    co_return container;
}

void LocalModelHolder::setCacheLimitOnce(qint64 limit)
{
    if (m_cacheLimitSet)
        return;
    // The limit of the first load stays for the holder's lifetime; later specs with another limit
    // change nothing, and clear() does not reset the flag.
    m_runtime->setCacheLimit(limit);
    m_cacheLimitSet = true;
}

QCoro::Task<> LocalModelHolder::markUsed()
{
    return runOnThread<void>(&m_thread, [this]() -> QCoro::Task<> {
        m_lastUseDate = Platform::clock().now();
        co_return;
    });
}

QCoro::Task<> LocalModelHolder::unload()
{
    return runOnThread<void>(&m_thread, [this]() -> QCoro::Task<> {
        clear();
        co_return;
    });
}

QCoro::Task<> LocalModelHolder::unloadIfIdle(std::chrono::seconds after)
{
    return runOnThread<void>(&m_thread, [this, after]() -> QCoro::Task<> {
        unloadIfIdleOnWorker(after);
        co_return;
    });
}

void LocalModelHolder::unloadIfIdleOnWorker(std::optional<std::chrono::seconds> after)
{
    // With a limit of 15 minutes (900 seconds), a model last used 870 seconds ago stays and one
    // last used 930 seconds ago goes.
    if (m_container && after && m_lastUseDate && Platform::clock().now() - *m_lastUseDate >= *after)
        clear();
}

QCoro::Task<std::optional<QString>> LocalModelHolder::cachedModelId()
{
    return runOnThread<std::optional<QString>>(&m_thread, [this]() -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(m_cachedModelId);
    });
}

void LocalModelHolder::clear()
{
    // The container is released before the cache is cleared, so that buffers it gives back can be
    // freed too. A caller that holds its own pointer keeps the model alive beyond this.
    m_container.reset();
    m_cachedModelId.reset();
    m_lastUseDate.reset();
    m_runtime->clearCache();
}

void LocalModelHolder::startUnloadWatchdog()
{
    // One chain of checks is enough; without the flag every load or reuse would start another.
    if (m_watchdogStarted)
        return;
    m_watchdogStarted = true;
    scheduleWatchdogCheck();
}

void LocalModelHolder::scheduleWatchdogCheck()
{
    Platform::mainScheduler().postAfter(watchdogInterval, [this, alive = std::weak_ptr<int>(m_lifetime)] {
        if (alive.lock())
            watchdogCheck();
    });
}

// Runs on the main thread, where the settings are read.
void LocalModelHolder::watchdogCheck()
{
    AppSettingsStore& settings = AppSettingsStore::shared();
    qint64 minutes = settings.localModelUnloadAfterMinutes();
    // A stored value outside the allowed list is replaced in the settings as well, so the next
    // check reads a valid one.
    if (!AppSettings::allowedUnloadMinutes().contains(minutes)) {
        minutes = fallbackUnloadMinutes;
        settings.setLocalModelUnloadAfterMinutes(minutes);
    }
    // 15 becomes 900 seconds; zero or less becomes no time at all, which keeps the model loaded.
    const std::optional<std::chrono::seconds> after
        = minutes > 0 ? std::optional<std::chrono::seconds>(std::chrono::minutes(minutes)) : std::nullopt;
    // Not awaited: a QCoro task starts at once, and the main thread needs no result. Clearing the
    // flag lets the next load start the checks again.
    runOnThread<void>(&m_thread, [this, after]() -> QCoro::Task<> {
        unloadIfIdleOnWorker(after);
        // The checks go on only while a model is loaded: an app with none wakes for nothing.
        if (m_container)
            scheduleWatchdogCheck();
        else
            m_watchdogStarted = false;
        co_return;
    });
}
