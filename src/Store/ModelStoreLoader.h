#pragma once

#include "Platform/Clock.h"
#include "ModelSchema.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class ModelContainer;

// Opens the application's model store so that the application always starts: the store file
// "default.store" in the application folder; when SQLite finds it damaged or of a schema it cannot
// read, every "default.store…" file moves into "RecoveredStores/<UTC stamp>" and a fresh store opens;
// when that fails, or the store is only out of reach for now (busy, locked, read-only, full), an
// in-memory store serves the run and nothing is moved; when even that fails there is no container.
class ModelStoreLoader {
public:
    enum class Outcome { Opened, Recovered, InMemory, Unavailable };

    // `appFolder` is the application's data folder; empty when the system gives none.
    ModelStoreLoader(ModelSchema schema, QString appFolder);
    virtual ~ModelStoreLoader();

    // Never throws; null when every attempt failed.
    std::shared_ptr<ModelContainer> makeContainer();
    Outcome outcome() const { return m_outcome; }
    // Where the damaged store's files were moved when the outcome is Recovered; empty otherwise.
    const QString& recoveryFolder() const { return m_recoveryFolder; }

    // "YYYY-MM-DDTHH-MM-SSZ" in UTC.
    static QString recoveryStamp(TimePoint time);

    static constexpr const char* storeName = "default.store";
    static constexpr const char* recoveryFolderName = "RecoveredStores";

protected:
    // The folder's entry names, hidden ones included, sorted by name; none when it cannot be listed.
    virtual std::optional<QStringList> listFolder(const QString& folder) const;
    // Moves a file or folder; false when it could not.
    virtual bool moveItem(const QString& from, const QString& to) const;
    virtual std::shared_ptr<ModelContainer> openInMemory() const;

private:
    QString storePath() const;
    std::shared_ptr<ModelContainer> openPersistentContainer() const;
    bool recoverStoreFiles();
    std::shared_ptr<ModelContainer> fallBackToMemory();

    ModelSchema m_schema;
    QString m_appFolder;
    Outcome m_outcome = Outcome::Unavailable;
    QString m_recoveryFolder;
};
