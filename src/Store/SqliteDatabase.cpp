/*
 * Owns one SQLite connection together with a cache of prepared statements keyed by their SQL text.
 * The ways to open a database differ only in name and flags and meet in open(). queryText() and
 * queryInteger() prepare a statement for a single call, while statement() keeps its statements
 * until the connection goes.
 */
#include "SqliteDatabase.h"

#include "SqliteError.h"

#include <QFile>
#include <sqlite3.h>
#include <thread>

std::unique_ptr<SqliteDatabase> SqliteDatabase::open(const QByteArray& name, int flags)
{
    sqlite3* db = nullptr;
    // A connection is used by one thread at a time: SQLite's own lock around every call is spared.
    const int result = sqlite3_open_v2(name.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        // A failed open usually still hands back a connection, which holds the exact code and
        // message. Both are copied into the error before the connection closes; the plain result
        // serves when there is no connection.
        const SqliteError error(db ? sqlite3_extended_errcode(db) : result,
                                db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
        sqlite3_close_v2(db);
        throw error;
    }
    sqlite3_extended_result_codes(db, 1);
    return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(db));
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::openFile(const QString& path)
{
    return open(QFile::encodeName(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::openExistingFile(const QString& path)
{
    return open(QFile::encodeName(path), SQLITE_OPEN_READWRITE);
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::openInMemory()
{
    return open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY);
}

SqliteDatabase::SqliteDatabase(sqlite3* db)
    : m_db(db)
{
}

SqliteDatabase::~SqliteDatabase()
{
    // The cached statements are finalized first, since sqlite3_close_v2() keeps a connection alive
    // for as long as statements on it remain.
    m_statements.clear();
    sqlite3_close_v2(m_db);
}

void SqliteDatabase::execute(const QByteArray& sql)
{
    if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw SqliteError(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
}

QString SqliteDatabase::queryText(const QByteArray& sql)
{
    SqliteStatement query(m_db, sql);
    return query.step() ? query.text(0) : QString();
}

qint64 SqliteDatabase::queryInteger(const QByteArray& sql)
{
    SqliteStatement query(m_db, sql);
    return query.step() ? query.integer(0) : 0;
}

SqliteStatement& SqliteDatabase::statement(const QByteArray& sql)
{
    // If preparing throws, the slot stays null and the next call tries again. The same SQL text
    // gives the same object, so asking for it again resets a statement whose rows are still being
    // read.
    auto& slot = m_statements[sql];
    if (!slot)
        slot = std::make_shared<SqliteStatement>(m_db, sql);
    else
        slot->reset();
    return *slot;
}

void SqliteDatabase::setBusyTimeout(int milliseconds)
{
    m_busyTimeout = std::chrono::milliseconds(milliseconds);
    // SQLite's own handler sleeps up to 100 ms at a time: a save on the GUI thread that meets the
    // store's worker at work would wait that much past its end.
    sqlite3_busy_handler(m_db, [](void* self, int attempt) {
        auto* db = static_cast<SqliteDatabase*>(self);
        const auto now = std::chrono::steady_clock::now();
        // Attempt 0 marks a new wait, so each wait gets the full timeout. With 50 ms the handler
        // retries after sleeps of at least 1 ms until 50 ms have passed, then returns 0 and SQLite
        // reports the database as busy.
        if (attempt == 0)
            db->m_busySince = now;
        if (now - db->m_busySince >= db->m_busyTimeout)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    }, this);
}

void SqliteDatabase::truncateLogDurably()
{
    queryInteger("PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_file* log = nullptr;
    // Without an open log file there are no file methods to call and nothing to sync.
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log || !log->pMethods)
        return;
    // This calls the file object directly, past the connection, which therefore has no message for
    // a failure; the error gets its own text.
    const int result = log->pMethods->xSync(log, SQLITE_SYNC_FULL);
    if (result != SQLITE_OK)
        throw SqliteError(result, "the emptied write-ahead log could not be synced");
}

void SqliteDatabase::keepFilesOnClose()
{
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}
