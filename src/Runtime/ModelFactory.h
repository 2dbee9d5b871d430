#pragma once

#include "CancelHandle.h"
#include "DownloadProgress.h"
#include "HubClient.h"
#include "ModelConfiguration.h"

#include <QCoro/QCoroTask>
#include <memory>

class LanguageModelContainer;

// Loads a model container for a configuration, downloading the repository's missing files
// through the hub client first. Runs on the model worker thread; throws on failure, also when
// `cancel` stops the download (its unfinished files stay for the next load).
class ModelFactory {
public:
    virtual ~ModelFactory() = default;

    virtual QCoro::Task<std::shared_ptr<LanguageModelContainer>> load(
        HubClient hub, ModelConfiguration configuration, ProgressHandler progress,
        std::shared_ptr<CancelHandle> cancel) = 0;
    // Only the download of the repository's missing files, as a load makes it; the repository folder.
    virtual QCoro::Task<QString> download(HubClient hub, ModelConfiguration configuration, ProgressHandler progress,
                                          std::shared_ptr<CancelHandle> cancel);
};
