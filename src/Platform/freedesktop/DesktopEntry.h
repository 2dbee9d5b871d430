#pragma once

#include <QString>
#include <optional>

// The keys of a desktop entry file's "[Desktop Entry]" group that tell which program it launches
// and which icon and name it shows.
struct DesktopEntry {
    QString name;
    QString icon;
    QString exec;
    QString tryExec;
    bool hidden = false;

    // Reads the file; none when it can't be read or has no "[Desktop Entry]" group.
    static std::optional<DesktopEntry> read(const QString& path);
    // The program the entry launches: TryExec, else the first argument of Exec, unquoted.
    QString program() const;
};
