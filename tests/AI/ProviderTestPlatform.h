#pragma once

#include "AI/ProviderHttp.h"
#include "InMemoryBundleInfo.h"
#include "InMemoryKeychain.h"
#include "InMemoryUserDefaults.h"
#include "Platform/Platform.h"
#include "Platform/QtScheduler.h"

#include <chrono>
#include <memory>

// The in-memory platform the provider-client tests run on.
namespace ProviderTestPlatform {

// Once per test case: main-thread work on Qt's event loop, and the bundle's values.
inline void install()
{
    Platform::setMainScheduler(std::make_unique<QtScheduler>());
    Platform::setBundleInfo(std::make_unique<InMemoryBundleInfo>());
}

// Before each test function: empty settings, an empty keychain (returned for the test to fill)
// and a short request time-out.
inline InMemoryKeychain* reset()
{
    using namespace std::chrono_literals;
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    auto keychain = std::make_unique<InMemoryKeychain>();
    InMemoryKeychain* installed = keychain.get();
    Platform::setKeychain(std::move(keychain));
    ProviderHttp::setTimeout(5s);
    return installed;
}

} // namespace ProviderTestPlatform
