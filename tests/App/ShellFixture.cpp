/*
 * Fills the process-wide slots that the application shell runs on: first the platform services,
 * then the model store and the history managers, then two settings. A view model is added only
 * when makeViewModel is called. The destructor empties the shared application services but leaves
 * the platform's slots filled. Since the slots are shared, a second fixture alive at the same time
 * would replace the services of the first.
 */
#include "ShellFixture.h"

#include "App/QuorvelApp.h"
#include "App/SystemAutomationManager.h"
#include "App/WidgetWindowSystem.h"
#include "History/ClipboardManager.h"
#include "History/PromptHistoryManager.h"
#include "Model/AppModelStore.h"
#include "Model/AppSettingsStore.h"
#include "Model/FocusManager.h"
#include "InMemoryAccessibility.h"
#include "InMemoryHotkeyRegistrar.h"
#include "InMemoryKeyEvents.h"
#include "InMemoryKeychain.h"
#include "InMemoryLoginItem.h"
#include "InMemoryPasteboard.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryWorkspace.h"
#include "ManualClock.h"
#include "Platform/Platform.h"
#include "Platform/QtScheduler.h"
#include "Workflow/ContentViewModel.h"

ShellFixture::ShellFixture(Time time)
{
    Platform::setPasteboard(std::make_unique<InMemoryPasteboard>());
    Platform::setClock(std::make_unique<ManualClock>());
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    Platform::setWorkspace(std::make_unique<InMemoryWorkspace>());
    Platform::setKeychain(std::make_unique<InMemoryKeychain>());
    Platform::setLoginItem(std::make_unique<InMemoryLoginItem>());
    // Trust is set before the object is handed over, because no pointer to it is kept here.
    auto accessibility = std::make_unique<InMemoryAccessibility>();
    accessibility->trusted = true;
    Platform::setAccessibility(std::move(accessibility));
    Platform::setKeyEvents(std::make_unique<InMemoryKeyEvents>());
    Platform::setWindowSystem(std::make_unique<WidgetWindowSystem>());
    auto hotkeys = std::make_unique<InMemoryHotkeyRegistrar>();
    m_hotkeys = hotkeys.get();
    Platform::setHotkeyRegistrar(std::move(hotkeys));
    // With real time m_scheduler stays null, so scheduler() must not be called then.
    if (time == Time::real) {
        Platform::setMainScheduler(std::make_unique<QtScheduler>());
    } else {
        auto scheduler = std::make_unique<ManualScheduler>();
        m_scheduler = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
    }
    // Clears a tracker that an earlier test may have left, before the new services take their
    // places.
    FocusManager::setShared(nullptr);
    AppModelStore::setShared(std::make_unique<AppModelStore>(nullptr, ModelStoreLoader::Outcome::Unavailable));
    ClipboardManager::setShared(std::make_unique<ClipboardManager>(nullptr, false));
    PromptHistoryManager::setShared(std::make_unique<PromptHistoryManager>(nullptr));
    // The first launch's questions were answered: each is a dialog that keeps the panels up.
    AppSettingsStore::shared().setHotkeyOnboardingCompleted(true);
    AppSettingsStore::shared().setAutoCheckForUpdates(0);
}

// The automation and the focus tracker hold the history services and the shell of this fixture.
ShellFixture::~ShellFixture()
{
    // The holders go first, then the view model, then the history managers, and the model store
    // last. Another order could let a holder outlive what it holds.
    SystemAutomationManager::setShared(nullptr);
    FocusManager::setShared(nullptr);
    QuorvelApp::setSharedViewModel(nullptr);
    ClipboardManager::setShared(nullptr);
    PromptHistoryManager::setShared(nullptr);
    AppModelStore::setShared(nullptr);
}

// The slot shares ownership of the view model, and the caller gets only a reference. A second call
// publishes a new one, after which the earlier reference must no longer be used.
ContentViewModel& ShellFixture::makeViewModel()
{
    QuorvelApp::setSharedViewModel(std::make_shared<ContentViewModel>());
    return *QuorvelApp::sharedViewModel();
}
