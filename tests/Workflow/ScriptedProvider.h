#pragma once

#include "InMemoryProviderServices.h"
#include "Model/AppSettingsStore.h"

#include <QCoreApplication>
#include <memory>

// Lets answers released by the test reach the request (their futures report through events).
inline void deliver()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

// In-memory provider services for the test's length, with a usable OpenAI-compatible provider
// whose privacy note is already answered. Made after the settings' fixture.
struct ScriptedProvider {
    ScriptedProvider()
    {
        auto owned = std::make_unique<InMemoryProviderServices>();
        services = owned.get();
        ProviderServices::setShared(std::move(owned));
        services->configured[AppSettings::CustomProvider::openAI] = true;
        AppSettingsStore& settings = AppSettingsStore::shared();
        settings.setAiProviderRaw("custom_key");
        settings.setCustomProviderRaw("openai");
        settings.setOpenAIModelId("gpt-test");
        settings.setExternalProviderDisclosureDisabled(true);
    }
    ~ScriptedProvider()
    {
        // Held calls fail, and the requests waiting for them end.
        ProviderServices::setShared(nullptr);
        deliver();
    }
    ScriptedProvider(const ScriptedProvider&) = delete;
    ScriptedProvider& operator=(const ScriptedProvider&) = delete;

    InMemoryProviderServices* services = nullptr;
};
