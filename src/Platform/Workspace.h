#pragma once

#include <QIcon>
#include <QString>
#include <optional>

// The installed applications as the desktop knows them. An application's identifier is its
// desktop-file id ("org.example.Editor", with or without ".desktop"). Main thread only.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The icon of the application at `path`: a desktop entry file, an executable that a desktop
    // entry launches, or this program. Null when no application with an icon is known for it.
    virtual QIcon iconForFile(const QString& path) const = 0;
    // The desktop entry file of the installed application with this identifier.
    virtual std::optional<QString> urlForApplicationWithBundleIdentifier(const QString& identifier) const = 0;
};
