#include "ModelContainer.h"

#include "ModelSql.h"
#include "ModelStoreError.h"
#include "SqliteDatabase.h"
#include "SqliteError.h"
#include "SqliteTransaction.h"

#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QThreadPool>

namespace {

constexpr int busyTimeoutMs = 2000;

ModelStoreError damaged(const std::string& why)
{
    return ModelStoreError(ModelStoreError::Kind::Damaged, why);
}

// secure_delete zeroes a deleted record where it stands, but a page SQLite rebuilds when records
// move between pages keeps old copies of them in its unused space, and a deleted record's text
// can live on there. VACUUM writes every page anew (through memory, not a temporary file); the
// log that carried it is then emptied.
void eraseAndTruncateLog(SqliteDatabase& db)
{
    try {
        db.execute("PRAGMA temp_store = MEMORY");
        db.execute("VACUUM");
    } catch (const SqliteError&) {
        // Busy, or a statement of this connection still reads: the log is emptied all the same.
        db.truncateLogDurably();
        throw;
    }
    db.truncateLogDurably();
}

} // namespace

ModelContainer::ModelContainer(const ModelSchema& schema, std::unique_ptr<SqliteDatabase> db, QString path)
    : m_schema(schema)
    , m_db(std::move(db))
    , m_path(std::move(path))
{
}

ModelContainer::~ModelContainer()
{
    if (m_logWorker)
        m_logWorker->waitForDone();
    // Closing would empty the log but leave what a rewrite erases.
    if (isLogTruncationOwed()) {
        try {
            eraseAndTruncateLog(*m_db);
        } catch (const SqliteError&) {
        }
    }
}

std::shared_ptr<ModelContainer> ModelContainer::openFile(const ModelSchema& schema, const QString& path)
{
    // SQLite cannot open a folder; one standing where the store belongs is no store at all.
    if (QFileInfo(path).isDir())
        throw damaged("the store path is a folder");
    try {
        std::shared_ptr<ModelContainer> container(new ModelContainer(schema, SqliteDatabase::openFile(path), path));
        try {
            container->prepareFile();
        } catch (...) {
            // A store that fails here is set aside as it is, with its log files untouched.
            container->m_db->keepFilesOnClose();
            throw;
        }
        return container;
    } catch (const SqliteError& error) {
        throw ModelStoreError::fromSqlite(error);
    }
}

void ModelContainer::prepareFile()
{
    // Nothing is written before the file is known to be a sound store of ours (or empty).
    m_db->setBusyTimeout(busyTimeoutMs);
    checkIntegrity();
    const bool empty = isEmpty();
    if (!empty)
        verifySchema();
    configureFile();
    if (empty)
        prepareSchema();
    restrictFileModes();
}

void ModelContainer::restrictFileModes() const
{
    // SQLite gives the log files the mode of the store, which holds everything the user copied.
    for (const char* suffix : { "", "-wal", "-shm" }) {
        const QString file = m_path + QLatin1String(suffix);
        if (QFileInfo::exists(file))
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }
}

void ModelContainer::truncateLog()
{
    if (m_path.isEmpty())
        return;
    const quint64 request = ++m_requests;
    m_startedRequest = request;
    eraseAndTruncateLog(*m_db);
    noteErased(request);
}

void ModelContainer::noteErased(quint64 request)
{
    quint64 erased = m_erasedRequest.load();
    while (erased < request && !m_erasedRequest.compare_exchange_weak(erased, request)) {
    }
}

void ModelContainer::truncateLogSoon() { requestLogTruncation(logTruncationDelay, &ModelContainer::m_soonRequests); }

void ModelContainer::truncateLogWhenQuiet() { requestLogTruncation(quietTruncationDelay, &ModelContainer::m_quietRequests); }

void ModelContainer::requestLogTruncation(std::chrono::milliseconds delay, quint64 ModelContainer::*ofKind)
{
    if (m_path.isEmpty())
        return;
    ++m_requests;
    const quint64 request = ++(this->*ofKind);
    Platform::mainScheduler().postAfter(delay, [weak = weak_from_this(), ofKind, request] {
        const auto self = weak.lock();
        if (self && (*self).*ofKind == request)
            self->startLogTruncation();
    });
}

void ModelContainer::startLogTruncation()
{
    if (m_startedRequest >= m_requests)
        return;
    m_startedRequest = m_requests;
    if (!m_logWorker) {
        m_logWorker = std::make_unique<QThreadPool>();
        m_logWorker->setMaxThreadCount(1);
    }
    // The worker ends before the container: the destructor waits for it.
    m_logWorker->start([this, path = m_path, request = m_startedRequest] {
        try {
            const auto db = SqliteDatabase::openExistingFile(path);
            db->setBusyTimeout(busyTimeoutMs);
            eraseAndTruncateLog(*db);
            noteErased(request);
        } catch (const SqliteError&) {
            // Still owed: the next request or the close runs it.
        }
        // The rewrite built the new store in memory: megabytes this worker's arena would keep.
        Platform::releaseFreeMemory();
    });
}

void ModelContainer::waitForLogTruncation()
{
    startLogTruncation();
    if (m_logWorker)
        m_logWorker->waitForDone();
}

std::shared_ptr<ModelContainer> ModelContainer::openInMemory(const ModelSchema& schema)
{
    try {
        std::shared_ptr<ModelContainer> container(new ModelContainer(schema, SqliteDatabase::openInMemory(), {}));
        container->prepareSchema();
        return container;
    } catch (const SqliteError& error) {
        throw ModelStoreError::fromSqlite(error);
    }
}

void ModelContainer::configureFile()
{
    // Deleted history must not linger in free pages of the file.
    m_db->execute("PRAGMA secure_delete = ON");
    if (m_db->queryText("PRAGMA journal_mode = WAL") != QLatin1String("wal"))
        throw ModelStoreError(ModelStoreError::Kind::Unavailable, "the store cannot use a write-ahead log");
    // Every save that returned survives a crash of the program or of the machine.
    m_db->execute("PRAGMA synchronous = FULL");
    // The history is read once at start and then written a row at a time: a page cache of the
    // default 2 MB would only hold what the start-up check read. The kernel caches the file anyway.
    m_db->execute("PRAGMA cache_size = -512");
}

void ModelContainer::checkIntegrity()
{
    if (m_db->queryText("PRAGMA quick_check") != QLatin1String("ok"))
        throw damaged("the store failed its integrity check");
}

bool ModelContainer::isEmpty()
{
    return m_db->queryInteger("PRAGMA application_id") == 0 && m_db->queryInteger("PRAGMA user_version") == 0
        && m_db->queryInteger("SELECT count(*) FROM sqlite_schema") == 0;
}

void ModelContainer::verifySchema()
{
    if (m_db->queryInteger("PRAGMA application_id") != applicationId
        || m_db->queryInteger("PRAGMA user_version") != m_schema.storedVersion() || !hasExpectedTables())
        throw damaged("the store holds a schema this version cannot read");
}

void ModelContainer::prepareSchema()
{
    if (!isEmpty()) {
        verifySchema();
        return;
    }
    SqliteTransaction transaction(*m_db);
    // Another process may have created the tables meanwhile.
    if (isEmpty())
        createTables();
    else
        verifySchema();
    transaction.commit();
}

bool ModelContainer::hasExpectedTables()
{
    for (const ModelEntityBase* entity : m_schema.entities()) {
        SqliteStatement& columns = m_db->statement("SELECT name FROM pragma_table_info(?) ORDER BY cid");
        const auto done = qScopeGuard([&] { columns.reset(); });
        columns.bindText(0, QString::fromLatin1(entity->name()));
        for (const ModelAttribute& attribute : entity->attributes()) {
            if (!columns.step() || columns.text(0) != QLatin1String(attribute.name))
                return false;
        }
        if (columns.step())
            return false;
    }
    return true;
}

void ModelContainer::createTables()
{
    for (const ModelEntityBase* entity : m_schema.entities())
        m_db->execute(ModelSql::createTable(*entity));
    m_db->execute("PRAGMA application_id = " + QByteArray::number(applicationId));
    m_db->execute("PRAGMA user_version = " + QByteArray::number(m_schema.storedVersion()));
}
