/*
 * Maps a SQLite failure to a store failure, keeping its message and only the split between damage
 * and unavailability.
 */
#include "ModelStoreError.h"

#include "SqliteError.h"

ModelStoreError::ModelStoreError(Kind kind, const std::string& message)
    : std::runtime_error(message)
    , m_kind(kind)
{
}

ModelStoreError ModelStoreError::fromSqlite(const SqliteError& error)
{
    return ModelStoreError(error.isCorruption() ? Kind::Damaged : Kind::Unavailable, error.what());
}
