#pragma once

#include "AI/ProviderServices.h"

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <QStringList>
#include <map>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

// Provider services that tests script: each rewrite is recorded and answers at once (with
// `immediateAnswer` or `immediateError`) or is held until the test answers or fails it. Model
// lists answer from `modelLists` at once, or are held while `holdModelLists` is on; key checks
// answer from `configured` at once, or when released while `holdKeyChecks` is on; model sizes
// likewise from `remoteSizes` and `holdRemoteSizes`.
class InMemoryProviderServices : public ProviderServices {
public:
    struct Call {
        std::optional<AppSettings::CustomProvider> vendor; // none: the on-device model
        QString targetText;
        QString instruction;
        ProviderContextItems contextItems;
        LocalHandlers handlers;
        std::shared_ptr<CancelHandle> cancel;
        // A download of this model alone; empty for a rewrite.
        QString downloadModelId;
    };

    struct ListCall {
        AppSettings::CustomProvider vendor;
        bool showAll = false;
        std::shared_ptr<QPromise<QStringList>> held; // none: answered at once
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
    QCoro::Task<QStringList> fetchAvailableModels(AppSettings::CustomProvider vendor, bool showAll) override;
    bool isModelDownloaded(const QString& modelId) const override { return downloadedModels.contains(modelId); }
    qint64 downloadedBytes(const QString& modelId) const override { return bytesOnDisk.value(modelId); }
    QCoro::Task<std::optional<qint64>> remoteModelSize(QString modelId) override;
    ModelStorage modelStorage() const override { return storage; }
    // Recorded and held (or answered) like a rewrite on the on-device model, whose call names the model.
    QCoro::Task<> downloadModel(QString modelId, LocalHandlers handlers, std::shared_ptr<CancelHandle> cancel) override;

    // Ends a held call; the caller sees the answer or the error on its next resumption.
    void answer(int call, const TransformResult& result);
    void fail(int call, std::exception_ptr error);
    int heldCount() const;
    void answerModelList(int call, const QStringList& models);
    void failModelList(int call, std::exception_ptr error);
    // Answers the key checks held so far from `configured` as it is now.
    void releaseKeyChecks();
    // Answers the model-size questions held so far from `remoteSizes` as it is now.
    void releaseRemoteSizes();
    int heldKeyCheckCount() const { return int(m_heldKeyChecks.size()); }

    std::optional<TransformResult> immediateAnswer;
    std::exception_ptr immediateError;
    std::map<AppSettings::CustomProvider, bool> configured;
    QSet<QString> downloadedModels;
    QHash<QString, qint64> bytesOnDisk;
    QHash<QString, qint64> remoteSizes;
    ModelStorage storage { QStringLiteral("/home/user/.cache/Quorvel/models"), std::nullopt };
    std::vector<Call> calls;
    std::map<AppSettings::CustomProvider, QStringList> modelLists;
    bool holdModelLists = false;
    std::vector<ListCall> listCalls;
    bool holdKeyChecks = false;
    bool holdRemoteSizes = false;

private:
    QCoro::Task<TransformResult> respond(Call call);

    bool isKeyed(AppSettings::CustomProvider vendor) const;

    std::vector<std::shared_ptr<QPromise<TransformResult>>> m_held;
    std::vector<std::pair<AppSettings::CustomProvider, std::shared_ptr<QPromise<bool>>>> m_heldKeyChecks;
    std::vector<std::pair<QString, std::shared_ptr<QPromise<std::optional<qint64>>>>> m_heldRemoteSizes;
};
