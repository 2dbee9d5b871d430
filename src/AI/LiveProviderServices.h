/*
 * Implements ProviderServices on top of the real services. It has no data members, so one object
 * serves any number of calls and the state lives in the services behind it. Methods that take a
 * vendor choose among three of them; the others concern models on this device.
 */
#pragma once

#include "ProviderServices.h"

// The static clients of the three vendors and the on-device service.
class LiveProviderServices : public ProviderServices {
public:
    QCoro::Task<TransformResult> transformText(AppSettings::CustomProvider vendor, QString targetText,
                                               QString instruction, ProviderContextItems contextItems,
                                               std::shared_ptr<CancelHandle> cancel) override;
    QCoro::Task<TransformResult> transformTextLocally(QString targetText, QString instruction,
                                                      ProviderContextItems contextItems, LocalHandlers handlers,
                                                      std::shared_ptr<CancelHandle> cancel) override;
    QCoro::Task<bool> isConfigured(AppSettings::CustomProvider vendor) override;
    // `showAll` reaches only the Gemini and OpenAI services.
    QCoro::Task<QStringList> fetchAvailableModels(AppSettings::CustomProvider vendor, bool showAll) override;
    bool isModelDownloaded(const QString& modelId) const override;
    qint64 downloadedBytes(const QString& modelId) const override;
    QCoro::Task<std::optional<qint64>> remoteModelSize(QString modelId) override;
    ModelStorage modelStorage() const override;
    // Uses the progress handler alone; `modelReady` belongs to transformTextLocally().
    QCoro::Task<> downloadModel(QString modelId, LocalHandlers handlers, std::shared_ptr<CancelHandle> cancel) override;
};
