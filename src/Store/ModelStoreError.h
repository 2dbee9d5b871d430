#pragma once

#include <stdexcept>
#include <string>

class SqliteError;

// A failure of the model store. `isDamaged()` tells a store that can never be read as it is
// (corrupt, not a database, a schema of something else) from one that failed for now (busy,
// locked, read-only, full, out of reach).
class ModelStoreError : public std::runtime_error {
public:
    enum class Kind { Damaged, Unavailable };

    ModelStoreError(Kind kind, const std::string& message);
    // Damaged when SQLite found corruption or no database, unavailable otherwise.
    static ModelStoreError fromSqlite(const SqliteError& error);

    Kind kind() const { return m_kind; }
    bool isDamaged() const { return m_kind == Kind::Damaged; }

private:
    Kind m_kind;
};
