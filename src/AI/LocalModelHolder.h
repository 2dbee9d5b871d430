#pragma once

#include "LocalModelSpec.h"
#include "Platform/Clock.h"
#include "Runtime/CancelHandle.h"
#include "Runtime/DownloadProgress.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>
#include <QThread>
#include <chrono>
#include <memory>
#include <optional>

class LanguageModelContainer;
class QObject;
class ModelRuntime;

// Keeps the one loaded on-device model between requests and unloads it when it sits idle.
// Its state lives on a worker thread of its own, where all model work runs; every operation
// hops there and back to the caller's thread, so callers never block.
class LocalModelHolder {
public:
    explicit LocalModelHolder(std::shared_ptr<ModelRuntime> runtime);
    ~LocalModelHolder();
    LocalModelHolder(const LocalModelHolder&) = delete;
    LocalModelHolder& operator=(const LocalModelHolder&) = delete;

    static LocalModelHolder& shared();
    static void setShared(std::unique_ptr<LocalModelHolder> holder);

    // The container of the model, loading (and downloading) it unless it is loaded. The
    // download's progress is reported on the calling thread. Cancelling `cancel` stops the
    // download, which then fails; a request waiting on that same load starts its own.
    QCoro::Task<std::shared_ptr<LanguageModelContainer>> loadContainer(LocalModelSpec model, ProgressHandler progress,
                                                                       std::shared_ptr<CancelHandle> cancel = {});
    // Only the download of the model's missing files, on the worker, its progress reported on the
    // calling thread; the loaded model stays as it is. The caller runs no load of the same model
    // meanwhile.
    QCoro::Task<> download(LocalModelSpec model, ProgressHandler progress, std::shared_ptr<CancelHandle> cancel = {});
    QCoro::Task<> markUsed();
    // Drops the loaded model and releases the array library's cached buffers. Never fails.
    QCoro::Task<> unload();
    // Unloads when the model has not been used for at least the given time.
    QCoro::Task<> unloadIfIdle(std::chrono::seconds after);
    QCoro::Task<std::optional<QString>> cachedModelId();

    // The thread on which models load and generate.
    QThread* workerThread() { return &m_thread; }

    static constexpr std::chrono::seconds watchdogInterval { 60 };

private:
    // Hands the worker's reports of a download to `receiver`'s thread.
    static ProgressHandler relayedTo(QObject& receiver, ProgressHandler progress);
    QCoro::Task<> downloadOnWorker(LocalModelSpec model, ProgressHandler progress, std::shared_ptr<CancelHandle> cancel);
    QCoro::Task<std::shared_ptr<LanguageModelContainer>> loadOnWorker(LocalModelSpec model, ProgressHandler progress,
                                                                      std::shared_ptr<CancelHandle> cancel);
    QCoro::Task<std::shared_ptr<LanguageModelContainer>> loadNew(LocalModelSpec model, ProgressHandler progress,
                                                                 std::shared_ptr<CancelHandle> cancel);
    void setCacheLimitOnce(qint64 limit);
    void clear();
    void startUnloadWatchdog();
    void scheduleWatchdogCheck();
    void watchdogCheck();
    // On the worker; without a time the model stays.
    void unloadIfIdleOnWorker(std::optional<std::chrono::seconds> after);

    std::shared_ptr<ModelRuntime> m_runtime;
    QThread m_thread;
    std::shared_ptr<LanguageModelContainer> m_container;
    std::optional<QString> m_cachedModelId;
    // The load under way: a second request for the same model waits for it instead of loading
    // (and downloading into the same unfinished files) a second time.
    struct Loading {
        QString id;
        QFuture<std::shared_ptr<LanguageModelContainer>> result;
        std::shared_ptr<CancelHandle> cancel;
    };
    std::optional<Loading> m_loading;
    std::optional<TimePoint> m_lastUseDate;
    // On the worker: a check is scheduled.
    bool m_watchdogStarted = false;
    bool m_cacheLimitSet = false;
    // Lets scheduled watchdog checks notice that the holder is gone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
