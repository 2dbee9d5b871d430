#pragma once

#include "App/AppDelegate.h"
#include "App/QuorvelApp.h"
#include "App/SystemAutomationManager.h"
#include "History/ClipboardManager.h"
#include "History/PromptHistoryManager.h"
#include "Model/AppModelStore.h"
#include "Model/FocusManager.h"

#include <memory>

// Ends the whole application a test ran in its own process: its clean-up at quit, then the shared
// services it installed, so that none of them outlives the test.
inline void endWholeApp(std::unique_ptr<QuorvelApp>& app)
{
    if (!app)
        return;
    app->delegate()->terminateCleanup();
    app.reset();
    SystemAutomationManager::setShared(nullptr);
    FocusManager::setShared(nullptr);
    ClipboardManager::setShared(nullptr);
    PromptHistoryManager::setShared(nullptr);
    AppModelStore::setShared(nullptr);
}
