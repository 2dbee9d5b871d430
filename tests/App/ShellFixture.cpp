#include "ShellFixture.h"

#include "History/ClipboardManager.h"
#include "Platform/InMemoryPasteboard.h"
#include "Platform/InMemoryUserDefaults.h"
#include "Platform/InMemoryWorkspace.h"
#include "Platform/ManualClock.h"
#include "Platform/Platform.h"

ShellFixture::ShellFixture()
{
    Platform::setPasteboard(std::make_unique<InMemoryPasteboard>());
    Platform::setClock(std::make_unique<ManualClock>());
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    Platform::setWorkspace(std::make_unique<InMemoryWorkspace>());
    auto scheduler = std::make_unique<ManualScheduler>();
    m_scheduler = scheduler.get();
    Platform::setMainScheduler(std::move(scheduler));
    ClipboardManager::setShared(std::make_unique<ClipboardManager>(nullptr, false));
}

ShellFixture::~ShellFixture()
{
    ClipboardManager::setShared(nullptr);
}
