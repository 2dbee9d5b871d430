#include "SqliteTransaction.h"

#include "SqliteDatabase.h"
#include "SqliteError.h"

SqliteTransaction::SqliteTransaction(SqliteDatabase& db)
    : m_db(db)
{
    m_db.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction()
{
    if (!m_open)
        return;
    try {
        m_db.execute("ROLLBACK");
    } catch (const SqliteError&) {
        // SQLite may already have rolled the transaction back by itself after a failure.
    }
}

void SqliteTransaction::commit()
{
    m_db.execute("COMMIT");
    m_open = false;
}
