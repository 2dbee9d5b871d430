/*
 * Points process-wide state at a test hub and a given runtime: the environment, the shared
 * services, the model holder and the provider setting.
 */
#include "LocalProviderFixture.h"

#include "AI/LocalModelHolder.h"
#include "AI/ProviderServices.h"
#include "Model/AppSettingsStore.h"

LocalProviderFixture::LocalProviderFixture(std::shared_ptr<ModelRuntime> runtime)
{
    qputenv("HF_ENDPOINT", m_hub.url().toString().toUtf8());
    ProviderServices::setShared(nullptr);
    LocalModelHolder::setShared(std::make_unique<LocalModelHolder>(std::move(runtime)));
    AppSettingsStore::shared().setAiProviderRaw("local");
}

LocalProviderFixture::~LocalProviderFixture()
{
    // Runs before the member m_hub is destroyed, so the server still answers here.
    LocalModelHolder::setShared(nullptr);
    qunsetenv("HF_ENDPOINT");
}
