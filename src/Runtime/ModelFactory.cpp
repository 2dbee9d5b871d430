/*
 * Provides the default download: a hub snapshot with an empty check, where MlxModelFactory passes
 * one that reads configurations.
 */
#include "ModelFactory.h"

QCoro::Task<QString> ModelFactory::download(HubClient hub, ModelConfiguration configuration, ProgressHandler progress,
                                            std::shared_ptr<CancelHandle> cancel)
{
    co_return co_await hub.snapshot(configuration.id, configuration.revision, progress, {}, cancel);
}
