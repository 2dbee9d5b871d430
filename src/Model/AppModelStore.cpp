/*
 * Holds the process-wide model store in one slot that is filled on first use or by installation.
 * Opening runs the loader over the schema and the data folder, then keeps the container with the
 * loader's outcome and recovery folder. The in-memory variant skips the loader and goes straight
 * to a container.
 */
#include "AppModelStore.h"

#include "Platform/Directories.h"
#include "Platform/OwnFolderRemoval.h"
#include "Platform/Logging.h"

namespace {

std::unique_ptr<AppModelStore>& instance()
{
    static std::unique_ptr<AppModelStore> store;
    return store;
}

} // namespace

AppModelStore& AppModelStore::shared()
{
    auto& store = instance();
    if (!store)
        store = std::make_unique<AppModelStore>();
    return *store;
}

void AppModelStore::setShared(std::unique_ptr<AppModelStore> store)
{
    // Destroys the store held before, so a reference taken earlier from shared() must not be used
    // after this.
    instance() = std::move(store);
}

AppModelStore::AppModelStore()
{
    ModelStoreLoader loader(schema(), Directories::appDataFolder());
    m_container = loader.makeContainer();
    m_outcome = loader.outcome();
    m_recoveryFolder = loader.recoveryFolder();
}

AppModelStore::AppModelStore(std::shared_ptr<ModelContainer> container, ModelStoreLoader::Outcome outcome, QString recoveryFolder)
    : m_container(std::move(container))
    , m_outcome(outcome)
    , m_recoveryFolder(std::move(recoveryFolder))
{
}

bool AppModelStore::removeRecoveredStores()
{
    const QString folder = Directories::appDataFolder();
    // Without a data folder there is nothing set aside to remove, which counts as success.
    if (folder.isEmpty())
        return true;
    try {
        OwnFolderRemoval::remove(folder + QLatin1Char('/') + QLatin1String(ModelStoreLoader::recoveryFolderName), folder);
        return true;
    } catch (const OwnFolderRemoval::Refused& error) {
        qCWarning(lcModel) << "The recovered stores were not removed:" << error.what();
        return false;
    }
}

std::unique_ptr<AppModelStore> AppModelStore::inMemory()
{
    return std::make_unique<AppModelStore>(ModelContainer::openInMemory(schema()), ModelStoreLoader::Outcome::InMemory);
}

ModelSchema AppModelStore::schema()
{
    return ModelSchema::of<ClipboardItemModel, PromptHistoryItemModel>({ 1, 0, 0 });
}
