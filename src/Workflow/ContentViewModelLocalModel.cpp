// ContentViewModel: the on-device model's download question, its download and loading indicators,
// and a download of the model alone.

#include "ContentViewModel.h"

#include "LocalModelDownloadText.h"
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

ProviderServices::LocalHandlers ContentViewModel::beginLocalRun(const QString& modelId, quint64 generation)
{
    ProviderServices& services = ProviderServices::shared();
    m_localModelMissing = !services.isModelDownloaded(modelId);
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
    handlers.modelReady = [self, generation, modelId] {
        Platform::mainScheduler().post([self, generation, modelId] {
            if (!self || !self->m_currentPromptTask.isCurrent(generation))
                return;
            self->resetLocalModelLoadingIndicator();
            if (std::exchange(self->m_localModelMissing, false))
                Q_EMIT self->localModelDownloadEnded(modelId, std::nullopt);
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
    m_downloadRate.restart(downloadedBytes);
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

    // Our download reports no throughput: the speed comes from the bytes over time.
    const std::optional<double> speed = m_downloadRate.add(completed, Platform::clock().now());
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

// The question names the download's size, which the model hub is asked for first; a hub that stays
// silent gets a moment, then the question goes without it.
void ContentViewModel::promptLocalModelDownload(const std::optional<ClipboardItems>& items)
{
    const QString modelId = localModelId(items);
    setLocalModelDownloadPromptModelName(LocalModelDownloadText::modelName(modelId));
    const quint64 question = m_downloadQuestionTask.start();
    Platform::mainScheduler().postAfter(downloadSizeWait, [self = QPointer(this), question, modelId] {
        if (self)
            self->askLocalModelDownload(question, modelId, std::nullopt);
    });
    askWithRemoteSize(question, modelId);
}

QCoro::Task<> ContentViewModel::askWithRemoteSize(quint64 question, QString modelId)
{
    QPointer self(this);
    const std::optional<qint64> size = co_await ProviderServices::shared().remoteModelSize(modelId);
    if (self)
        askLocalModelDownload(question, modelId, size);
}

void ContentViewModel::askLocalModelDownload(quint64 question, const QString& modelId, std::optional<qint64> modelBytes)
{
    if (!m_downloadQuestionTask.isCurrent(question))
        return;
    m_downloadQuestionTask.finish(question);
    const ProviderServices& services = ProviderServices::shared();
    const qint64 onDisk = services.downloadedBytes(modelId);
    const ModelStorage storage = services.modelStorage();
    const QString name = LocalModelDownloadText::modelName(modelId);
    if (LocalModelDownloadText::exceedsFreeSpace(modelBytes, onDisk, storage)) {
        setLocalModelDownloadPromptModelName({});
        cancelPendingSubmission();
        showError(LocalModelDownloadText::notEnoughSpaceTitle(),
                  LocalModelDownloadText::notEnoughSpaceMessage(name, *modelBytes, onDisk, storage), nullptr);
        return;
    }
    setLocalModelDownloadPromptMessage(LocalModelDownloadText::question(name, modelBytes, onDisk, storage));
    setShowLocalModelDownloadPrompt(true);
}

void ContentViewModel::downloadLocalModel(const QString& modelId)
{
    if (isRequestUnderWay())
        return;
    setIsProcessing(true);
    setErrorMessage(std::nullopt);
    const quint64 generation = m_currentPromptTask.start();
    m_runningRequestCancel = std::make_shared<CancelHandle>();
    runLocalModelDownload(modelId, generation, m_runningRequestCancel);
}

QCoro::Task<> ContentViewModel::runLocalModelDownload(QString modelId, quint64 generation, std::shared_ptr<CancelHandle> cancel)
{
    QPointer self(this);
    std::exception_ptr failure;
    // Named, not a temporary in the co_await: g++ 12 would destroy that one twice.
    ProviderServices::LocalHandlers handlers = beginLocalRun(modelId, generation);
    try {
        co_await ProviderServices::shared().downloadModel(modelId, std::move(handlers), cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    // Stopped: it has ended already.
    if (!self || !m_currentPromptTask.isCurrent(generation))
        co_return;
    endRequest();
    if (failure)
        showFailure(failure, [this, modelId] { downloadLocalModel(modelId); });
    Q_EMIT localModelDownloadEnded(modelId, m_errorMessage);
}
