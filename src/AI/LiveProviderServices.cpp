/*
 * Routes provider calls to the static functions of the service that handles them. Calls that name
 * a vendor go through a switch to the Claude, Gemini or OpenAI service; calls about on-device
 * models go straight to LocalAIService. Nothing is cached, checked or translated on the way, so
 * results and errors are those of the service called.
 */
#include "LiveProviderServices.h"

#include "ClaudeService.h"
#include "GeminiService.h"
#include "LocalAIService.h"
#include "OpenAIService.h"

QCoro::Task<TransformResult> LiveProviderServices::transformText(AppSettings::CustomProvider vendor, QString targetText,
                                                                 QString instruction, ProviderContextItems contextItems,
                                                                 std::shared_ptr<CancelHandle> cancel)
{
    // openAI leaves the switch and is handled by the last line, so there is a return for every
    // value. A vendor added to the enum would end up at OpenAI too until it gets a case of its
    // own.
    switch (vendor) {
    case AppSettings::CustomProvider::claude:
        // Awaited rather than returned, so the parameters stay alive in this coroutine's frame
        // until the service has answered.
        co_return co_await ClaudeService::transformText(targetText, instruction, contextItems, cancel);
    case AppSettings::CustomProvider::gemini:
        co_return co_await GeminiService::transformText(targetText, instruction, contextItems, cancel);
    case AppSettings::CustomProvider::openAI:
        break;
    }
    co_return co_await OpenAIService::transformText(targetText, instruction, contextItems, cancel);
}

QCoro::Task<TransformResult> LiveProviderServices::transformTextLocally(QString targetText, QString instruction,
                                                                        ProviderContextItems contextItems,
                                                                        LocalHandlers handlers,
                                                                        std::shared_ptr<CancelHandle> cancel)
{
    // Not a coroutine: the service's task is handed on as it is, so the arguments can be moved
    // into it.
    return LocalAIService::transformText(std::move(targetText), std::move(instruction), std::move(contextItems),
                                         std::move(handlers.progress), std::move(handlers.modelReady), std::move(cancel));
}

QCoro::Task<bool> LiveProviderServices::isConfigured(AppSettings::CustomProvider vendor)
{
    switch (vendor) {
    case AppSettings::CustomProvider::claude:
        return ClaudeService::isConfigured();
    case AppSettings::CustomProvider::gemini:
        return GeminiService::isConfigured();
    case AppSettings::CustomProvider::openAI:
        break;
    }
    return OpenAIService::isConfigured();
}

QCoro::Task<QStringList> LiveProviderServices::fetchAvailableModels(AppSettings::CustomProvider vendor, bool showAll)
{
    switch (vendor) {
    case AppSettings::CustomProvider::claude:
        // `showAll` has no effect for Claude, whose service takes no such choice.
        return ClaudeService::fetchAvailableModels();
    case AppSettings::CustomProvider::gemini:
        return GeminiService::fetchAvailableModels(showAll);
    case AppSettings::CustomProvider::openAI:
        break;
    }
    return OpenAIService::fetchAvailableModels(showAll);
}

bool LiveProviderServices::isModelDownloaded(const QString& modelId) const { return LocalAIService::isModelDownloaded(modelId); }

qint64 LiveProviderServices::downloadedBytes(const QString& modelId) const { return LocalAIService::downloadedBytes(modelId); }

QCoro::Task<std::optional<qint64>> LiveProviderServices::remoteModelSize(QString modelId)
{
    return LocalAIService::remoteModelSize(std::move(modelId));
}

ModelStorage LiveProviderServices::modelStorage() const { return LocalAIService::storage(); }

QCoro::Task<> LiveProviderServices::downloadModel(QString modelId, LocalHandlers handlers, std::shared_ptr<CancelHandle> cancel)
{
    // Only the progress handler is passed on; `modelReady` is not called for a download.
    return LocalAIService::downloadModel(std::move(modelId), std::move(handlers.progress), std::move(cancel));
}
