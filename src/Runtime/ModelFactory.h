#pragma once

#include "DownloadProgress.h"
#include "HubClient.h"
#include "ModelConfiguration.h"

#include <QCoro/QCoroTask>
#include <memory>

class LanguageModelContainer;

// Loads a model container for a configuration, downloading the repository's missing files
// through the hub client first. Runs on the model worker thread; throws on failure.
class ModelFactory {
public:
    virtual ~ModelFactory() = default;

    virtual QCoro::Task<std::shared_ptr<LanguageModelContainer>> load(
        HubClient hub, ModelConfiguration configuration, ProgressHandler progress) = 0;
};
