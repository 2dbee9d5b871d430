/*
 * Wraps a prepared statement through its cycle: bind the values, call step() for each row, read
 * the columns of the current row, then reset() before the next run. SQLite counts parameters from
 * 1 but columns from 0, so only the bind functions add 1 to the index. Failures of preparing,
 * binding and stepping are thrown as SqliteError.
 */
#include "SqliteStatement.h"

#include "SqliteError.h"

#include <sqlite3.h>

SqliteStatement::SqliteStatement(sqlite3* db, const QByteArray& sql)
    : m_db(db)
{
    // When this throws, the destructor does not run; SQLite leaves the statement null after a
    // failed prepare, so there is nothing to finalize.
    check(sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_statement, nullptr));
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::check(int result) const
{
    // Code and message come from the connection's latest call, so a result must be checked before
    // another call is made on it.
    if (result != SQLITE_OK)
        throw SqliteError(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
}

void SqliteStatement::bindNull(int index)
{
    check(sqlite3_bind_null(m_statement, index + 1));
}

void SqliteStatement::bindInteger(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_statement, index + 1, value));
}

void SqliteStatement::bindReal(int index, double value)
{
    check(sqlite3_bind_double(m_statement, index + 1, value));
}

void SqliteStatement::bindText(int index, const QString& value)
{
    // SQLite reads a null pointer as NULL, so an empty text needs a real (empty) buffer.
    if (value.isEmpty()) {
        check(sqlite3_bind_text(m_statement, index + 1, "", 0, SQLITE_STATIC));
        return;
    }
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when this
    // method returns.
    check(sqlite3_bind_text(m_statement, index + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
}

void SqliteStatement::bindBlob(int index, const QByteArray& value)
{
    if (value.isEmpty()) {
        // A blob of zero length is bound this way because a null data pointer would be stored as
        // NULL.
        check(sqlite3_bind_zeroblob(m_statement, index + 1, 0));
        return;
    }
    check(sqlite3_bind_blob(m_statement, index + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT));
}

bool SqliteStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    throw SqliteError(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
}

void SqliteStatement::run()
{
    while (step()) { }
}

void SqliteStatement::reset()
{
    // The result of reset repeats the last step's error, which step() has already reported.
    sqlite3_reset(m_statement);
    // sqlite3_reset() alone keeps the bindings. Clearing them makes a parameter that is not bound
    // again NULL instead of the last run's value.
    sqlite3_clear_bindings(m_statement);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString SqliteStatement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // The length is asked for after the text, because sqlite3_column_text() may convert the value
    // and the count must be that of the UTF-8 form. A NULL column gives no bytes and so an empty
    // string.
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

QByteArray SqliteStatement::blob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    const int bytes = sqlite3_column_bytes(m_statement, column);
    // SQLite returns a null pointer for an empty blob as well as for NULL, so only isNull() tells
    // the two apart.
    return data ? QByteArray(data, bytes) : QByteArray();
}
