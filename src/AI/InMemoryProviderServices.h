#pragma once

#include "ProviderServices.h"

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <map>
#include <exception>
#include <memory>
#include <vector>

// Provider services that tests script: each rewrite is recorded and answers at once (with
// `immediateAnswer` or `immediateError`) or is held until the test answers or fails it.
class InMemoryProviderServices : public ProviderServices {
public:
    struct Call {
        std::optional<AppSettings::CustomProvider> vendor; // none: the on-device model
        QString targetText;
        QString instruction;
        ProviderContextItems contextItems;
        LocalHandlers handlers;
        std::shared_ptr<CancelHandle> cancel;
    };

    // Calls still held fail as cancelled network requests.
    ~InMemoryProviderServices() override;

    QCoro::Task<TransformResult> transformText(AppSettings::CustomProvider vendor, QString targetText,
                                               QString instruction, ProviderContextItems contextItems,
                                               std::shared_ptr<CancelHandle> cancel) override;
    QCoro::Task<TransformResult> transformTextLocally(QString targetText, QString instruction,
                                                      ProviderContextItems contextItems, LocalHandlers handlers,
                                                      std::shared_ptr<CancelHandle> cancel) override;
    QCoro::Task<bool> isConfigured(AppSettings::CustomProvider vendor) override;
    bool isModelDownloaded(const QString& modelId) const override { return downloadedModels.contains(modelId); }
    qint64 downloadedBytes(const QString& modelId) const override { return bytesOnDisk.value(modelId); }
    QCoro::Task<std::optional<qint64>> remoteModelSize(QString modelId) override;

    // Ends a held call; the caller sees the answer or the error on its next resumption.
    void answer(int call, const TransformResult& result);
    void fail(int call, std::exception_ptr error);
    int heldCount() const;

    std::optional<TransformResult> immediateAnswer;
    std::exception_ptr immediateError;
    std::map<AppSettings::CustomProvider, bool> configured;
    QSet<QString> downloadedModels;
    QHash<QString, qint64> bytesOnDisk;
    QHash<QString, qint64> remoteSizes;
    std::vector<Call> calls;

private:
    QCoro::Task<TransformResult> respond(Call call);

    std::vector<std::shared_ptr<QPromise<TransformResult>>> m_held;
};
