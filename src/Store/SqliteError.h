#pragma once

#include <stdexcept>
#include <string>

// A failure reported by SQLite, with its extended result code.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int extendedCode, const std::string& message);

    int extendedCode() const { return m_extendedCode; }
    int primaryCode() const { return m_extendedCode & 0xff; }

    // True when SQLite found the file damaged or not a database at all.
    bool isCorruption() const;

private:
    int m_extendedCode;
};
