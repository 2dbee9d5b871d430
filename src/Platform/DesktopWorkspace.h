#pragma once

#include "Workspace.h"

#include <QHash>
#include <memory>

class X11RootPropertyWatcher;

// The applications of the XDG desktop: desktop entry files in the "applications" folders of the
// data directories, their icons looked up in the icon theme; the active window through the window
// manager's EWMH properties on X11, whose changes it notifies.
class DesktopWorkspace : public Workspace {
public:
    DesktopWorkspace();
    ~DesktopWorkspace() override;

    QIcon iconForFile(const QString& path) const override;
    std::optional<QString> urlForApplicationWithBundleIdentifier(const QString& identifier) const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    bool activate(const RunningApplication& application) override;
    // Through the desktop's opener (xdg-open), never a shell.
    bool openURL(const QUrl& url) override;

protected:
    // Fills in the application's names, identifier and path from its process (its program's desktop
    // entry) or else from `entryId`: the id of its desktop entry, or the name of its executable.
    // The window fields stay as given.
    void describeApplication(RunningApplication& application, const QString& entryId) const;
    // The id of the desktop entry that launches the process's program; empty when none does.
    QString entryIdOfProgram(qint64 processIdentifier) const;

private:
    struct Index {
        QStringList stamp;
        QHash<QString, QString> entriesById;
        QHash<QString, QString> entriesByProgram;
    };
    const Index& index() const;
    static Index scan(const QStringList& stamp);

    mutable Index m_index;
    std::unique_ptr<X11RootPropertyWatcher> m_activeWindowWatcher;
};
