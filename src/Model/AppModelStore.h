#pragma once

#include "ClipboardItemModelEntity.h"
#include "Store/ModelContainer.h"
#include "Store/ModelContext.h"
#include "Store/ModelStoreLoader.h"
#include "PromptHistoryItemModelEntity.h"

#include <memory>

// The one model store of the process, holding the clipboard-history and prompt-history records:
// "default.store" in the application's data folder, set aside and replaced when it is damaged, in
// memory for the run when it is out of reach, absent when even that fails. Each user of the store
// makes its own ModelContext on `container()`. `shared()` is main thread only; a store may be
// opened on a worker and installed with `setShared()`.
class AppModelStore {
public:
    static AppModelStore& shared();
    // Tests install a store of their own (for example `inMemory()`); null makes the next
    // `shared()` open the real one again.
    static void setShared(std::unique_ptr<AppModelStore> store);

    // Opens the store in the application's data folder.
    AppModelStore();
    AppModelStore(std::shared_ptr<ModelContainer> container, ModelStoreLoader::Outcome outcome, QString recoveryFolder = {});
    static std::unique_ptr<AppModelStore> inMemory();

    // Removes the damaged stores set aside in "RecoveredStores": they hold the history as it was,
    // so clearing the history clears them too. False when they stay (the reason is logged).
    static bool removeRecoveredStores();

    // The two record types, in this order, schema version 1.0.0.
    static ModelSchema schema();

    const std::shared_ptr<ModelContainer>& container() const { return m_container; }
    ModelStoreLoader::Outcome outcome() const { return m_outcome; }
    // Where the damaged store was set aside, when it was (ModelStoreLoader::recoveryFolder()).
    const QString& recoveryFolder() const { return m_recoveryFolder; }
    // True when the store on disk opened as it was: not set aside, not replaced by memory.
    bool openedNormally() const { return m_outcome == ModelStoreLoader::Outcome::Opened; }

private:
    std::shared_ptr<ModelContainer> m_container;
    ModelStoreLoader::Outcome m_outcome;
    QString m_recoveryFolder;
};
