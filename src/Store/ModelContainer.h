#pragma once

#include "ModelSchema.h"
#include "ModelStoreFaults.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>

class QThreadPool;
class SqliteDatabase;

// The one connection to a model store, shared by every ModelContext made on it. A file store runs
// in WAL mode with secure_delete on; it is checked (quick_check and the schema) right after opening.
// One thread at a time: it may be opened and first read on a worker and handed to the main
// thread, where its saves schedule the log's truncation.
class ModelContainer : public std::enable_shared_from_this<ModelContainer> {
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

    // Rewrites the store and empties the write-ahead log, so deleted or replaced contents live on
    // in no file of the store: neither in freed space nor in old copies SQLite leaves in pages it
    // rebuilt. Throws SqliteError.
    void truncateLog();
    // The same on a worker with a connection of its own, so that no save waits for the rewrite
    // (through the main scheduler). Requests that come while one waits are served by one rewrite.
    // Soon: `logTruncationDelay` after the last such request, for what the user deleted. When
    // quiet: once no request came for `quietTruncationDelay`, for what leaves the history on its
    // own (the oldest entries a copy pushes out), which would otherwise rewrite the store after
    // every copy. A truncation still owed when the store closes runs then. A store in memory has
    // no log.
    void truncateLogSoon();
    void truncateLogWhenQuiet();
    static constexpr std::chrono::milliseconds logTruncationDelay { 2000 };
    static constexpr std::chrono::milliseconds quietTruncationDelay { 60000 };
    // Runs a truncation that is owed now and waits until none is under way.
    void waitForLogTruncation();
    // Whether a requested truncation has not yet run to its end.
    bool isLogTruncationOwed() const { return m_erasedRequest.load() < m_requests; }

    // The failures a test wants the store's contexts to report; none in the app.
    void setFaults(std::shared_ptr<ModelStoreFaults> faults) { m_faults = std::move(faults); }
    ModelStoreFaults* faults() const { return m_faults.get(); }
    bool takeInjectedSaveFailure() { return m_faults && m_faults->failsNextSave(); }
    bool takeInjectedFetchFailure() { return m_faults && m_faults->failsNextFetch(); }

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

    ModelSchema m_schema;
    std::unique_ptr<SqliteDatabase> m_db;
    QString m_path;
    std::shared_ptr<ModelStoreFaults> m_faults;
    void startLogTruncation();

    std::unique_ptr<QThreadPool> m_logWorker;
    // Truncation requests are numbered; a truncation serves every request made before it started.
    quint64 m_requests = 0;
    quint64 m_startedRequest = 0;
    std::atomic<quint64> m_erasedRequest = 0;
    // The delayed start runs only for the last request of its kind.
    quint64 m_soonRequests = 0;
    quint64 m_quietRequests = 0;
    void requestLogTruncation(std::chrono::milliseconds delay, quint64 ModelContainer::*ofKind);
    void noteErased(quint64 request);
};
