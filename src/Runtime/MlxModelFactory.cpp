/*
 * Downloads a model's repository through the hub client and builds an MlxLanguageModel from the
 * folder it lands in. A load awaits the download and then constructs the model, while
 * loadFromDirectory starts from a folder that is already there. The factory's kind decides both
 * whether the vision configuration is read during the download and whether the model accepts
 * images.
 */
#include "MlxModelFactory.h"

#include "ComputeDevice.h"
#include "HubClient.h"
#include "MlxLanguageModel.h"
#include "TextModelConfig.h"
#include "VisionConfig.h"

MlxModelFactory::MlxModelFactory(Kind kind)
    : m_kind(kind)
{
}

QCoro::Task<std::shared_ptr<LanguageModelContainer>> MlxModelFactory::load(
    HubClient hub, ModelConfiguration configuration, ProgressHandler progress, std::shared_ptr<CancelHandle> cancel)
{
    const QString directory = co_await download(hub, configuration, progress, cancel);
    // Entered after the co_await, so the scope covers the construction and is not held while the
    // coroutine is suspended.
    const ComputeDevice::Scope device;
    co_return loadFromDirectory(directory, configuration);
}

QCoro::Task<QString> MlxModelFactory::download(HubClient hub, ModelConfiguration configuration, ProgressHandler progress,
                                               std::shared_ptr<CancelHandle> cancel)
{
    // Reading the configuration refuses a model type this runtime cannot run before the weights come.
    co_return co_await hub.snapshot(configuration.id, configuration.revision, progress,
        [images = m_kind == Kind::visionLanguage](const QString& repository) {
            // What the readers return is dropped; they are called for the exception they throw.
            TextModelConfig::read(repository);
            if (images)
                VisionConfig::read(repository);
        },
        cancel);
}

std::shared_ptr<LanguageModelContainer> MlxModelFactory::loadFromDirectory(
    const QString& directory, const ModelConfiguration& configuration) const
{
    return std::make_shared<MlxLanguageModel>(directory, configuration, m_kind == Kind::visionLanguage);
}
