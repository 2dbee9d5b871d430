#pragma once

#include "TestHttpServer.h"

#include <memory>

class ModelRuntime;

// The on-device provider chosen for one test: `runtime` behind the shared model holder and a test
// server as the model hub (HF_ENDPOINT), all undone when the fixture goes. Made after the fixture
// whose settings store it writes to.
class LocalProviderFixture {
public:
    explicit LocalProviderFixture(std::shared_ptr<ModelRuntime> runtime);
    ~LocalProviderFixture();
    LocalProviderFixture(const LocalProviderFixture&) = delete;
    LocalProviderFixture& operator=(const LocalProviderFixture&) = delete;

    TestHttpServer& hub() { return m_hub; }

private:
    TestHttpServer m_hub;
};
