#pragma once

#include "AI/ModelStorage.h"
#include "AI/ProviderRequest.h"
#include "AI/TransformResult.h"
#include "Model/AppSettings.h"
#include "Runtime/CancelHandle.h"
#include "Runtime/DownloadProgress.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The provider clients as the workflow and the views call them: a rewrite by a remote vendor or
// by the on-device model, whether a vendor's key is stored, a vendor's model list, and the
// on-device model's files. The live
// services forward to the static clients; tests install their own. GUI thread only.
class ProviderServices {
public:
    // What the on-device rewrite reports while it loads its model.
    struct LocalHandlers {
        ProgressHandler progress;
        std::function<void()> modelReady;
    };

    virtual ~ProviderServices() = default;

    static ProviderServices& shared();
    // Null brings back the live services.
    static void setShared(std::unique_ptr<ProviderServices> services);

    // Throws the vendor's ProviderError, NetworkError or JsonParseError. Cancelling `cancel`
    // aborts the request, the model's download or its generation.
    virtual QCoro::Task<TransformResult> transformText(AppSettings::CustomProvider vendor, QString targetText,
                                                       QString instruction, ProviderContextItems contextItems,
                                                       std::shared_ptr<CancelHandle> cancel) = 0;
    virtual QCoro::Task<TransformResult> transformTextLocally(QString targetText, QString instruction,
                                                              ProviderContextItems contextItems, LocalHandlers handlers,
                                                              std::shared_ptr<CancelHandle> cancel) = 0;
    virtual QCoro::Task<bool> isConfigured(AppSettings::CustomProvider vendor) = 0;
    // The vendor's model ids in the client's order; `showAll` lifts the vendor's name filter
    // (Claude has none). Throws like a rewrite.
    virtual QCoro::Task<QStringList> fetchAvailableModels(AppSettings::CustomProvider vendor, bool showAll) = 0;
    // The model a list's arrival chooses while none is: its first id that passes the vendor's chat
    // filter (the one `showAll` lifts), so that an embedding or speech model at the top of a full
    // list is never chosen; empty when none passes.
    static QString firstChatModel(AppSettings::CustomProvider vendor, const QStringList& ids);
    virtual bool isModelDownloaded(const QString& modelId) const = 0;
    virtual qint64 downloadedBytes(const QString& modelId) const = 0;
    virtual QCoro::Task<std::optional<qint64>> remoteModelSize(QString modelId) = 0;
    virtual ModelStorage modelStorage() const = 0;
    // Downloads the on-device model's missing files without loading it; throws as the download of a
    // rewrite does. `handlers.modelReady` is not called.
    virtual QCoro::Task<> downloadModel(QString modelId, LocalHandlers handlers, std::shared_ptr<CancelHandle> cancel) = 0;
};
