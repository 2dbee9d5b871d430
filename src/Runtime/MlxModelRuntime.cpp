/*
 * Backs the runtime interface with two factories that differ in kind, the default hub client and
 * mlx's buffer cache.
 */
#include "MlxModelRuntime.h"

#include "HubClient.h"

#include <mlx/memory.h>

MlxModelRuntime::MlxModelRuntime()
    : m_text(MlxModelFactory::Kind::text)
    , m_visionLanguage(MlxModelFactory::Kind::visionLanguage)
{
}

HubClient MlxModelRuntime::hubClient() { return HubClient::defaultClient(); }

// mlx keeps one cache per process, so the limit reaches beyond this object.
void MlxModelRuntime::setCacheLimit(qint64 bytes) { mlx::core::set_cache_limit(static_cast<size_t>(bytes)); }

void MlxModelRuntime::clearCache() { mlx::core::clear_cache(); }
