#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement. Values are always bound, never spliced into the SQL text.
// Parameter and column indices start at 0.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const QByteArray& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bindNull(int index);
    void bindInteger(int index, qint64 value);
    void bindReal(int index, double value);  // NaN is stored as NULL
    void bindText(int index, const QString& value);  // an empty text stays an empty text, not NULL
    void bindBlob(int index, const QByteArray& value);  // empty data stays empty data, not NULL

    // Runs one step: true when a row is ready to be read, false when the statement is done.
    bool step();
    // Steps until the statement is done.
    void run();
    // Makes the statement ready to run again and drops its bindings.
    void reset();

    bool isNull(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;

private:
    void check(int result) const;

    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};
