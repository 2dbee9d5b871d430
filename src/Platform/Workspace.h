#pragma once

#include "ChangeNotifier.h"

#include <QCoreApplication>
#include <QIcon>
#include <QString>
#include <QUrl>
#include <optional>

// A running application as the desktop shows it. Fields the desktop does not tell are empty.
struct RunningApplication {
    QString localizedName;
    // The desktop-file id of its entry, without ".desktop".
    QString bundleIdentifier;
    // Its desktop entry file, else its executable.
    QString bundlePath;
    qint64 processIdentifier = 0;
    // Its active window (an X11 window id), where pastes go; 0 when unknown.
    quint32 window = 0;
    // That window's class (the second part of WM_CLASS) and title, as it had them when it was seen.
    QString windowClass {};
    QString windowTitle {};

    // This program is known by its process id: many programs have no desktop entry, and two
    // missing identifiers must not make every one of them this program.
    bool isCurrentProcess() const { return processIdentifier == QCoreApplication::applicationPid(); }

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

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
    // The application of the active window; none when no window is active or the desktop does
    // not tell (no X11 window manager). Main thread only.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // The front application unless it is this program. None means the keyboard may be ours: Qt
    // keeps its focus window some 0.4 s after the window manager gave the keyboard to another
    // program, so the manager's word counts where there is one.
    std::optional<RunningApplication> otherFrontmostApplication() const
    {
        auto front = frontmostApplication();
        if (front && front->isCurrentProcess())
            return std::nullopt;
        return front;
    }
    // Signals that another window became active, so that the front application may have changed.
    ChangeNotifier& frontmostApplicationNotifier() { return m_frontmostApplicationNotifier; }
    // Asks the window manager to make the application's window active; it may take a moment, or
    // refuse. False when the request could not be made (no window, no window manager).
    virtual bool activate(const RunningApplication& application) = 0;
    // Opens a file or address in the desktop's default application for it; false when none took it.
    virtual bool openURL(const QUrl& url) = 0;

private:
    ChangeNotifier m_frontmostApplicationNotifier;
};
