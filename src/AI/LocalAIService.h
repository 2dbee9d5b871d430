#pragma once

#include "AI/LocalModelSpec.h"
#include "AI/ModelStorage.h"
#include "AI/ProviderRequest.h"
#include "Model/ClipboardItem.h"
#include "Runtime/CancelHandle.h"
#include "Runtime/DownloadProgress.h"
#include "Runtime/GenerateParameters.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The on-device provider: its model store (where downloaded models lie, their sizes, deletes,
// download state and size on the hub) and its answers to rewrite requests.
class LocalAIService {
public:
    struct DownloadedModel {
        QString id;
        QString displayName;
        QUrl directoryURL;
        qint64 sizeBytes = 0;
        // False for a download that stopped part-way: its files so far, which the next download resumes.
        bool isComplete = true;

        bool operator==(const DownloadedModel&) const = default;
    };


    using ContextItems = ProviderContextItems;

    static constexpr const char* emptyAnswerMessage = "Invalid response from the local model";

    // Answers a rewrite request with the on-device model: the image model when an image of the
    // context has its file, the text model otherwise. The progress handler sees the model's
    // download; modelReady is called once the model is loaded, before generation. Cancelling `stop`
    // (from any thread) stops the model's download, or ends generation after the current token
    // with the text so far. The answer is never reported as cut off; an answer of white space
    // alone fails with `emptyAnswerMessage`.
    static QCoro::Task<TransformResult> transformText(QString targetText, QString instruction,
        ContextItems contextItems, ProgressHandler progress = {}, std::function<void()> modelReady = {},
        std::shared_ptr<CancelHandle> stop = {});

    static QString modelId(const ContextItems& contextItems);
    static QString promptText(const QString& targetText, const QString& instruction, const ContextItems& contextItems);
    static QList<QUrl> imageInputs(const ContextItems& contextItems);
    static GenerateParameters generateParameters();
    static std::optional<QSize> imageResize(const QString& modelId);
    // The reply up to the first "<end_of_turn>", trimmed.
    static QString cleanedReply(const QString& reply);

    // Downloads the model's missing files without loading it; throws HubError as a request's
    // download does. Cancelling `stop` keeps what arrived for the next download.
    static QCoro::Task<> downloadModel(QString id, ProgressHandler progress = {}, std::shared_ptr<CancelHandle> stop = {});

    static std::optional<QString> modelsDirectory();
    static ModelStorage storage();
    // The complete models and the partly downloaded ones, by display name.
    static QList<DownloadedModel> installedModels();
    // Unload the loaded model first, then remove the folder when it is a model, complete or partly
    // downloaded, inside the models folder; throws std::filesystem::filesystem_error when the removal fails.
    static QCoro::Task<> deleteModel(DownloadedModel model);
    // Unloads, then removes the models folder; throws OwnFolderRemoval::Refused when it is a link
    // or cannot be removed.
    static QCoro::Task<> deleteAllModels();
    static bool isModelDownloaded(const QString& id);
    // Bytes of the model on disk, finished files and unfinished downloads together.
    static qint64 downloadedBytes(const QString& id);
    // The model's size on the hub; absent when it cannot be learnt. The listing is noted
    // (HubClient::noteListing), so that the next load fetches what changed on the hub.
    static QCoro::Task<std::optional<qint64>> remoteModelSize(QString id);

    // The array library's buffer-cache limit in bytes for a model of that many parameters.
    static qint64 gpuCacheLimit(double parameterCount);
    // How the model holder loads the model of a repository id.
    static LocalModelSpec modelSpec(const QString& id);
    static bool isBuiltInModel(const QString& id);

    static QStringList downloadedModelDirectories();
    // Repository folders ("organisation/name") that hold some of a model's files but no complete model.
    static QStringList partialModelDirectories();
    static bool isPartialModelDirectory(const QString& directory);
    static QString modelIdentifier(const QString& directory);
    static qint64 localDirectorySize(const QString& directory);
    static bool isModelDirectory(const QString& directory);
    static std::optional<QString> repositoryDirectory(const QString& id);
    static QHash<QString, qint64> completeFileSizes(const QString& repositoryDirectory);
    static QHash<QString, qint64> partialFileSizes(const QString& repositoryDirectory);
    static void sortByDisplayName(QList<DownloadedModel>& models);
};

size_t qHash(const LocalAIService::DownloadedModel& model, size_t seed = 0);
