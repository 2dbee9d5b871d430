#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// The on-device provider: its model store (where downloaded models lie, their sizes, deletes,
// download state and size on the hub) and its answers to rewrite requests.
class LocalAIService {
public:
    struct DownloadedModel {
        QString id;
        QString displayName;
        QUrl directoryURL;
        qint64 sizeBytes = 0;

        bool operator==(const DownloadedModel&) const = default;
    };

    static std::optional<QString> modelsDirectory();
    static QList<DownloadedModel> installedModels();
    // Unload the loaded model first, then remove the folder when it is a model inside the models
    // folder; throws std::filesystem::filesystem_error when the removal fails.
    static QCoro::Task<> deleteModel(DownloadedModel model);
    static QCoro::Task<> deleteAllModels();
    static bool isModelDownloaded(const QString& id);
    // Bytes of the model on disk, finished files and unfinished downloads together.
    static qint64 downloadedBytes(const QString& id);
    // The model's size on the hub; absent when it cannot be learnt.
    static QCoro::Task<std::optional<qint64>> remoteModelSize(QString id);

    // The array library's buffer-cache limit in bytes for a model of that many parameters.
    static qint64 gpuCacheLimit(double parameterCount);
    static bool isBuiltInModel(const QString& id);

    static QStringList downloadedModelDirectories();
    static QString modelIdentifier(const QString& directory);
    static qint64 localDirectorySize(const QString& directory);
    static bool isModelDirectory(const QString& directory);
    static std::optional<QString> repositoryDirectory(const QString& id);
    static QHash<QString, qint64> completeFileSizes(const QString& repositoryDirectory);
    static QHash<QString, qint64> partialFileSizes(const QString& repositoryDirectory);
    static void sortByDisplayName(QList<DownloadedModel>& models);
};

size_t qHash(const LocalAIService::DownloadedModel& model, size_t seed = 0);
