/*
 * Runs the clean-up as one sequence of awaited steps, where a thrown Failure ends the run and
 * leaves the later steps undone. The helpers turn errors from the lower layers into Failure so
 * their messages can be shown. The order matters most at the end, where the settings are sealed
 * before their folder is removed.
 */
#include "AppStateCleanup.h"

#include "AI/LocalAIService.h"
#include "History/ClipboardManager.h"
#include "History/PromptHistoryManager.h"
#include "Model/APIKeyStore.h"
#include "Model/AppSettings.h"
#include "Platform/Directories.h"
#include "Platform/LoginItem.h"
#include "Platform/OwnFolderRemoval.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"

namespace AppStateCleanup {

namespace {

QCoro::Task<> deleteAllAPIKeys()
{
    bool allGone = true;
    // The deletion stands left of `&&` so it runs even after an earlier one failed. With the
    // operands swapped, one failure would skip the remaining vendors' keys.
    for (const AppSettings::CustomProvider vendor : AppSettings::allCustomProviders())
        allGone = co_await deleteAPIKey(vendor) && allGone;
    if (!allGone)
        throw Failure("Could not remove one or more API keys from the keyring.");
}

void removeOwnFolder(const QString& folder, const QString& base)
{
    try {
        OwnFolderRemoval::remove(folder, base);
    } catch (const OwnFolderRemoval::Refused& refused) {
        // Keeps the refusal's own text as the message of the step that failed.
        throw Failure(refused.what());
    }
}

QCoro::Task<> deleteAllModels()
{
    try {
        co_await LocalAIService::deleteAllModels();
    } catch (const std::exception& error) {
        throw Failure(error.what());
    }
}

} // namespace

QCoro::Task<> run()
{
    // Nothing new is captured while and after the state goes.
    ClipboardManager::shared().stopMonitoring();
    co_await deleteAllAPIKeys();
    // A failure here stops the run while the prompt history, settings, models and folders are
    // still untouched; the keys are already gone.
    if (!ClipboardManager::shared().clearAll())
        throw Failure("Could not clear the clipboard history.");
    PromptHistoryManager::shared().clearAll();
    // Comes before the seal further down, while settings can still be written.
    AppSettings::resetToDefaults();
    try {
        Platform::loginItem().disable();
    } catch (const LoginItem::Error&) {
        // Left for the user to remove; the clean-up goes on.
    }
    co_await deleteAllModels();
    removeOwnFolder(Directories::appDataFolder(), Directories::dataHome());
    removeOwnFolder(Directories::appCacheFolder(), Directories::cacheHome());
    // The shared temporary folder serves as the base, and just the app's own subfolder in it is
    // removed.
    removeOwnFolder(Directories::tempFolder() + QLatin1Char('/') + QLatin1String(Directories::appFolderName),
                    Directories::tempFolder());
    // The settings stay in memory for the rest of the run: nothing may write them back.
    UserDefaults& defaults = Platform::userDefaults();
    defaults.seal();
    defaults.clear();
    // Comes last because a settings write after the removal could bring the folder back.
    removeOwnFolder(Directories::appConfigFolder(), Directories::configHome());
}

} // namespace AppStateCleanup
