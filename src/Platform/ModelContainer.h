#pragma once

#include "ModelSchema.h"

#include <QString>
#include <memory>

class SqliteDatabase;

// The one connection to a model store, shared by every ModelContext made on it. A file store runs
// in WAL mode with secure_delete on; it is checked (quick_check and the schema) right after opening.
// Main thread only.
class ModelContainer {
public:
    // Throws ModelStoreError: damaged when the file is corrupt, not a database, a folder, or holds
    // another schema; unavailable for any other failure.
    static std::shared_ptr<ModelContainer> openFile(const ModelSchema& schema, const QString& path);
    static std::shared_ptr<ModelContainer> openInMemory(const ModelSchema& schema);

    ~ModelContainer();
    ModelContainer(const ModelContainer&) = delete;
    ModelContainer& operator=(const ModelContainer&) = delete;

    const ModelSchema& schema() const { return m_schema; }
    bool isStoredInMemory() const { return m_path.isEmpty(); }
    QString filePath() const { return m_path; }

    // The connection, for the contexts (and tests that need to write raw rows).
    SqliteDatabase& database() { return *m_db; }

    // Moves the write-ahead log into the store and empties it, so deleted or replaced contents
    // live on in no file of the store (the store itself overwrites freed space). Throws SqliteError.
    void truncateLog();

    // Fault injection for tests: the next `count` saves (or fetches) of any context fail.
    void failNextSaves(int count = 1) { m_failingSaves = count; }
    void failNextFetches(int count = 1) { m_failingFetches = count; }
    bool takeInjectedSaveFailure() { return take(m_failingSaves); }
    bool takeInjectedFetchFailure() { return take(m_failingFetches); }

    // The value of PRAGMA application_id that marks our stores.
    static constexpr qint32 applicationId = 0x51564c31;

private:
    ModelContainer(const ModelSchema& schema, std::unique_ptr<SqliteDatabase> db, QString path);
    void prepareFile();
    void configureFile();
    void restrictFileModes() const;
    void checkIntegrity();
    bool isEmpty();
    void verifySchema();
    void prepareSchema();
    bool hasExpectedTables();
    void createTables();
    static bool take(int& counter);

    ModelSchema m_schema;
    std::unique_ptr<SqliteDatabase> m_db;
    QString m_path;
    int m_failingSaves = 0;
    int m_failingFetches = 0;
};
