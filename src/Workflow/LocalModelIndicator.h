#pragma once

#include "CancellableTask.h"
#include "DownloadRate.h"
#include "LocalModelDownloadProgressInfo.h"
#include "AI/ProviderServices.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

using OptionalDownloadProgress = std::optional<LocalModelDownloadProgressInfo>;

// What the on-device model is doing while a request or a download of it runs: the download's
// progress with its speed, the loading indicator of a model that takes a moment to be ready, and
// the end of a download. Main thread only.
class LocalModelIndicator : public QObject {
    Q_OBJECT
    Q_PROPERTY(OptionalDownloadProgress downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    // How long an on-device model may take to be ready before the loading indicator shows.
    static constexpr std::chrono::milliseconds loadingDelay { 300 };

    explicit LocalModelIndicator(QObject* parent = nullptr);

    const OptionalDownloadProgress& downloadProgress() const { return m_downloadProgress; }
    bool loading() const { return m_loading; }
    // The on-device model of the running request or download.
    const std::optional<QString>& modelId() const { return m_modelId; }
    // Public for the views' fixtures, which show a state without a run.
    void setDownloadProgress(const OptionalDownloadProgress& value);
    void setLoading(bool value);

    // Follows a run of `modelId` for as long as `isCurrent` holds; the handlers go to the run.
    ProviderServices::LocalHandlers begin(const QString& modelId, std::function<bool()> isCurrent);
    // The model of the run when it was not on disk at the start: its download ended with the run.
    std::optional<QString> missingModel() const;
    // The run ended: every indicator goes.
    void end();
    void announceDownloadEnded(const QString& modelId, const std::optional<QString>& failure);

Q_SIGNALS:
    void downloadProgressChanged();
    void loadingChanged();
    // A download of the on-device model came to its end: the model is ready (no failure), or it
    // failed with the message shown. A stopped one ends silently.
    void downloadEnded(const QString& modelId, const std::optional<QString>& failure);

private:
    void start(const QString& modelId, qint64 downloadedBytes);
    QCoro::Task<> fetchRemoteModelSize(QString modelId, std::function<bool()> isCurrent);
    void modelReady(const QString& modelId);
    void resetLoading();
    void updateDownloadProgress(const DownloadProgress& progress, const QString& modelId, qint64 downloadedBytes);
    void updateTotalBytes(qint64 downloadedBytes);

    OptionalDownloadProgress m_downloadProgress;
    bool m_loading = false;
    CancellableTask m_loadingDelayTask;
    DownloadRate m_downloadRate;
    std::optional<qint64> m_totalBytes;
    // The run's model was not on disk when it started: its download ends once it is ready.
    bool m_modelMissing = false;
    std::optional<QString> m_modelId;
};
