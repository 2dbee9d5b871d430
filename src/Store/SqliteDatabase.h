#pragma once

#include "SqliteStatement.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <QHash>
#include <chrono>

struct sqlite3;

// One SQLite connection. Errors throw SqliteError. Used from one thread at a time.
class SqliteDatabase {
public:
    // Opens (and creates when missing) the database file at `path`.
    static std::unique_ptr<SqliteDatabase> openFile(const QString& path);
    // A file that must exist already: a store moved away is not made anew.
    static std::unique_ptr<SqliteDatabase> openExistingFile(const QString& path);
    // A private database that lives in memory until the connection closes.
    static std::unique_ptr<SqliteDatabase> openInMemory();

    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs one or more statements without parameters.
    void execute(const QByteArray& sql);
    // The first column of the first row of a statement without parameters, as text.
    QString queryText(const QByteArray& sql);
    qint64 queryInteger(const QByteArray& sql);

    // A prepared statement for `sql`, kept for reuse and reset before it is handed out.
    SqliteStatement& statement(const QByteArray& sql);

    void setBusyTimeout(int milliseconds);
    // Moves the write-ahead log into the database and empties it, durably: SQLite syncs the
    // database but not the log's truncation, and until that is on the disk a power loss can bring
    // back the log's old contents. Throws SqliteError.
    void truncateLogDurably();
    // Closing leaves the log files as they are: no checkpoint into the database, nothing deleted.
    void keepFilesOnClose();

private:
    explicit SqliteDatabase(sqlite3* db);
    static std::unique_ptr<SqliteDatabase> open(const QByteArray& name, int flags);

    sqlite3* m_db;
    std::chrono::milliseconds m_busyTimeout { 0 };
    std::chrono::steady_clock::time_point m_busySince;
    QHash<QByteArray, std::shared_ptr<SqliteStatement>> m_statements;
};
