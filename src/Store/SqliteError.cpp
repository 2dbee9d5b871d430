/*
 * Keeps the extended result code beside the message and judges corruption by the primary code.
 */
#include "SqliteError.h"

#include <sqlite3.h>

SqliteError::SqliteError(int extendedCode, const std::string& message)
    : std::runtime_error(message)
    , m_extendedCode(extendedCode)
{
}

bool SqliteError::isCorruption() const
{
    // SQLITE_CORRUPT_VTAB, 267, masks to 11, which is SQLITE_CORRUPT.
    return primaryCode() == SQLITE_CORRUPT || primaryCode() == SQLITE_NOTADB;
}
