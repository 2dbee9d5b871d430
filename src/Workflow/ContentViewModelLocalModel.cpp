// ContentViewModel: the on-device model's download and loading indicators.

#include "ContentViewModel.h"

#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <utility>

// At -O2 GCC 12 takes the QPointer copies into the nested handlers for reads after the last weak
// reference's free, on a path where the count shows another reference alive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"

ProviderServices::LocalHandlers ContentViewModel::beginLocalRequest(const std::optional<ClipboardItems>& contextItems,
                                                                    quint64 generation)
{
    const QString modelId = localModelId(contextItems);
    ProviderServices& services = ProviderServices::shared();
    beginLocalModelRun(modelId, services.downloadedBytes(modelId));
    fetchRemoteModelSize(modelId, generation);
    const QPointer self(this);
    ProviderServices::LocalHandlers handlers;
    // Reports come for every chunk that arrives, and the bytes on disk take a walk through the
    // model's folder: the walk runs on the utility pool, one at a time, and the reports that come
    // meanwhile fold into the newest, which is applied with the bytes of that walk.
    auto newest = std::make_shared<std::optional<DownloadProgress>>();
    auto walking = std::make_shared<bool>(false);
    handlers.progress = [self, modelId, generation, &services, newest, walking](const DownloadProgress& progress) {
        Platform::mainScheduler().post([self, progress, modelId, generation, &services, newest, walking] {
            *newest = progress;
            if (std::exchange(*walking, true))
                return;
            Platform::utilityPool().start([self, modelId, generation, &services, newest, walking] {
                const qint64 bytes = services.downloadedBytes(modelId);
                Platform::mainScheduler().post([self, modelId, generation, bytes, newest, walking] {
                    *walking = false;
                    const std::optional<DownloadProgress> report = std::exchange(*newest, std::nullopt);
                    if (report && self && self->m_currentPromptTask.isCurrent(generation))
                        self->updateLocalModelDownloadProgress(*report, modelId, bytes);
                });
            });
        });
    };
    handlers.modelReady = [self, generation] {
        Platform::mainScheduler().post([self, generation] {
            if (self && self->m_currentPromptTask.isCurrent(generation))
                self->resetLocalModelLoadingIndicator();
        });
    };
    return handlers;
}

#pragma GCC diagnostic pop

QCoro::Task<> ContentViewModel::fetchRemoteModelSize(QString modelId, quint64 generation)
{
    QPointer self(this);
    ProviderServices& services = ProviderServices::shared();
    const std::optional<qint64> size = co_await services.remoteModelSize(modelId);
    if (!size || !self || !m_currentPromptTask.isCurrent(generation) || m_localModelDownloadModelId != modelId)
        co_return;
    m_localModelTotalBytes = size;
    updateLocalModelTotalBytes(services.downloadedBytes(modelId));
}

void ContentViewModel::beginLocalModelRun(const QString& modelId, qint64 downloadedBytes)
{
    m_lastLocalProgressDownloadedBytes = downloadedBytes;
    m_lastLocalProgressTime.reset();
    m_localModelTotalBytes.reset();
    m_localModelDownloadModelId = modelId;
    // A model that is ready sooner never shows the indicator.
    postTask(m_localLoadingDelayTask, std::chrono::milliseconds(localModelLoadingDelayMs),
             [this](quint64) { setLocalModelLoading(true); });
}

void ContentViewModel::resetLocalModelLoadingIndicator()
{
    m_localLoadingDelayTask.cancel();
    setLocalModelLoading(false);
}

void ContentViewModel::updateLocalModelDownloadProgress(const DownloadProgress& progress, const QString& modelId,
                                                        qint64 downloadedBytes)
{
    if (m_localModelDownloadModelId != modelId)
        return;
    if (progress.totalUnitCount == 0 || progress.fractionCompleted() >= 1.0) {
        setLocalModelDownloadProgress(std::nullopt);
        return;
    }
    // A total below 1 KiB is no byte count.
    const bool unitsAreBytes = progress.totalUnitCount >= 1024;
    qint64 received = downloadedBytes;
    if (received == 0) {
        if (m_localModelTotalBytes && *m_localModelTotalBytes >= 1)
            received = qint64(progress.fractionCompleted() * double(*m_localModelTotalBytes));
        else
            received = unitsAreBytes ? progress.completedUnitCount : 0;
    }
    const qint64 total = m_localModelTotalBytes.value_or(unitsAreBytes ? progress.totalUnitCount : 0);
    const qint64 completed = total > 0 ? std::min(total, std::max<qint64>(received, 0)) : std::max<qint64>(received, 0);

    // Our download reports no throughput: the speed comes from the bytes between two reports.
    std::optional<double> speed;
    const TimePoint now = Platform::clock().now();
    if (m_lastLocalProgressTime) {
        const double elapsed = std::chrono::duration<double>(now - *m_lastLocalProgressTime).count();
        if (elapsed > 0.1 && completed >= m_lastLocalProgressDownloadedBytes)
            speed = double(completed - m_lastLocalProgressDownloadedBytes) / elapsed;
    }
    m_lastLocalProgressDownloadedBytes = completed;
    m_lastLocalProgressTime = now;
    std::optional<double> secondsLeft;
    if (speed && *speed > 0 && total >= 1 && completed < total)
        secondsLeft = double(total - completed) / *speed;
    setLocalModelDownloadProgress(LocalModelDownloadProgressInfo { completed, total, speed, secondsLeft });
}

void ContentViewModel::updateLocalModelTotalBytes(qint64 downloadedBytes)
{
    if (!m_localModelDownloadProgress || !m_localModelTotalBytes || *m_localModelTotalBytes < 1)
        return;
    const qint64 total = *m_localModelTotalBytes;
    const qint64 completed = std::min(total, std::max<qint64>(downloadedBytes, 0));
    const std::optional<double> speed = m_localModelDownloadProgress->bytesPerSecond;
    std::optional<double> secondsLeft = m_localModelDownloadProgress->estimatedSecondsRemaining;
    if (speed && *speed > 0 && downloadedBytes < total)
        secondsLeft = double(total - completed) / *speed;
    setLocalModelDownloadProgress(LocalModelDownloadProgressInfo { completed, total, speed, secondsLeft });
}
