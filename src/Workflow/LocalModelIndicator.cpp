#include "LocalModelIndicator.h"

#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <utility>

LocalModelIndicator::LocalModelIndicator(QObject* parent)
    : QObject(parent)
{
}

void LocalModelIndicator::setDownloadProgress(const OptionalDownloadProgress& value)
{
    if (m_downloadProgress == value)
        return;
    m_downloadProgress = value;
    Q_EMIT downloadProgressChanged();
}

void LocalModelIndicator::setLoading(bool value)
{
    if (m_loading == value)
        return;
    m_loading = value;
    Q_EMIT loadingChanged();
}

// At -O2 GCC 12 takes the QPointer copies into the nested handlers for reads after the last weak
// reference's free, on a path where the count shows another reference alive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"

ProviderServices::LocalHandlers LocalModelIndicator::begin(const QString& modelId, std::function<bool()> isCurrent)
{
    ProviderServices& services = ProviderServices::shared();
    m_modelMissing = !services.isModelDownloaded(modelId);
    start(modelId, services.downloadedBytes(modelId));
    fetchRemoteModelSize(modelId, isCurrent);
    const QPointer self(this);
    ProviderServices::LocalHandlers handlers;
    // Reports come for every chunk that arrives, and the bytes on disk take a walk through the
    // model's folder: the walk runs on the utility pool, one at a time, and the reports that come
    // meanwhile fold into the newest, which is applied with the bytes of that walk.
    auto newest = std::make_shared<std::optional<DownloadProgress>>();
    auto walking = std::make_shared<bool>(false);
    handlers.progress = [self, modelId, isCurrent, &services, newest, walking](const DownloadProgress& progress) {
        Platform::mainScheduler().post([self, progress, modelId, isCurrent, &services, newest, walking] {
            *newest = progress;
            if (std::exchange(*walking, true))
                return;
            Platform::utilityPool().start([self, modelId, isCurrent, &services, newest, walking] {
                const qint64 bytes = services.downloadedBytes(modelId);
                Platform::mainScheduler().post([self, modelId, isCurrent, bytes, newest, walking] {
                    *walking = false;
                    const std::optional<DownloadProgress> report = std::exchange(*newest, std::nullopt);
                    if (report && self && isCurrent())
                        self->updateDownloadProgress(*report, modelId, bytes);
                });
            });
        });
    };
    handlers.modelReady = [self, isCurrent, modelId] {
        Platform::mainScheduler().post([self, isCurrent, modelId] {
            if (self && isCurrent())
                self->modelReady(modelId);
        });
    };
    return handlers;
}

#pragma GCC diagnostic pop

std::optional<QString> LocalModelIndicator::missingModel() const { return m_modelMissing ? m_modelId : std::nullopt; }

void LocalModelIndicator::end()
{
    setDownloadProgress(std::nullopt);
    m_modelId.reset();
    m_totalBytes.reset();
    m_modelMissing = false;
    resetLoading();
}

void LocalModelIndicator::announceDownloadEnded(const QString& modelId, const std::optional<QString>& failure)
{
    Q_EMIT downloadEnded(modelId, failure);
}

void LocalModelIndicator::modelReady(const QString& modelId)
{
    resetLoading();
    if (std::exchange(m_modelMissing, false))
        Q_EMIT downloadEnded(modelId, std::nullopt);
}

QCoro::Task<> LocalModelIndicator::fetchRemoteModelSize(QString modelId, std::function<bool()> isCurrent)
{
    QPointer self(this);
    ProviderServices& services = ProviderServices::shared();
    const std::optional<qint64> size = co_await services.remoteModelSize(modelId);
    if (!size || !self || !isCurrent() || m_modelId != modelId)
        co_return;
    m_totalBytes = size;
    updateTotalBytes(services.downloadedBytes(modelId));
}

void LocalModelIndicator::start(const QString& modelId, qint64 downloadedBytes)
{
    m_downloadRate.restart(downloadedBytes);
    m_totalBytes.reset();
    m_modelId = modelId;
    // A model that is ready sooner never shows the indicator.
    const quint64 token = m_loadingDelayTask.start();
    Platform::mainScheduler().postAfter(loadingDelay, [self = QPointer(this), token] {
        if (!self || !self->m_loadingDelayTask.isCurrent(token))
            return;
        self->m_loadingDelayTask.finish(token);
        self->setLoading(true);
    });
}

void LocalModelIndicator::resetLoading()
{
    m_loadingDelayTask.cancel();
    setLoading(false);
}

void LocalModelIndicator::updateDownloadProgress(const DownloadProgress& progress, const QString& modelId,
                                                 qint64 downloadedBytes)
{
    if (m_modelId != modelId)
        return;
    if (progress.totalUnitCount == 0 || progress.fractionCompleted() >= 1.0) {
        setDownloadProgress(std::nullopt);
        return;
    }
    // A total below 1 KiB is no byte count.
    const bool unitsAreBytes = progress.totalUnitCount >= 1024;
    qint64 received = downloadedBytes;
    if (received == 0) {
        if (m_totalBytes && *m_totalBytes >= 1)
            received = qint64(progress.fractionCompleted() * double(*m_totalBytes));
        else
            received = unitsAreBytes ? progress.completedUnitCount : 0;
    }
    const qint64 total = m_totalBytes.value_or(unitsAreBytes ? progress.totalUnitCount : 0);
    // A walk of the folder that began before the figure shown now may end after it.
    const qint64 shown = m_downloadProgress ? m_downloadProgress->completedBytes : 0;
    const qint64 atLeast = std::max<qint64>({ received, shown, 0 });
    const qint64 completed = total > 0 ? std::min(total, atLeast) : atLeast;

    // Our download reports no throughput: the speed comes from the bytes over time.
    const std::optional<double> speed = m_downloadRate.add(completed, Platform::clock().now());
    std::optional<double> secondsLeft;
    if (speed && *speed > 0 && total >= 1 && completed < total)
        secondsLeft = double(total - completed) / *speed;
    setDownloadProgress(LocalModelDownloadProgressInfo { completed, total, speed, secondsLeft });
}

void LocalModelIndicator::updateTotalBytes(qint64 downloadedBytes)
{
    if (!m_downloadProgress || !m_totalBytes || *m_totalBytes < 1)
        return;
    const qint64 total = *m_totalBytes;
    const qint64 completed = std::min(total, std::max<qint64>(downloadedBytes, 0));
    const std::optional<double> speed = m_downloadProgress->bytesPerSecond;
    std::optional<double> secondsLeft = m_downloadProgress->estimatedSecondsRemaining;
    if (speed && *speed > 0 && downloadedBytes < total)
        secondsLeft = double(total - completed) / *speed;
    setDownloadProgress(LocalModelDownloadProgressInfo { completed, total, speed, secondsLeft });
}
