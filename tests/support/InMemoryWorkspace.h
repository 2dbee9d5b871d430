/*
 * Answers lookups from tables that a test fills, and records activations and opened URLs so that
 * the test can check them afterwards.
 */
#pragma once

#include "Platform/Workspace.h"

#include <QHash>
#include <QList>

// Applications and icons that tests set up.
class InMemoryWorkspace : public Workspace {
public:
    QIcon iconForFile(const QString& path) const override { return icons.value(path); }
    std::optional<QString> urlForApplicationWithBundleIdentifier(const QString& identifier) const override
    {
        // Tells an unknown identifier from one listed with an empty string.
        if (!applications.contains(identifier))
            return std::nullopt;
        return applications.value(identifier);
    }
    std::optional<RunningApplication> frontmostApplication() const override { return frontmost; }
    bool activate(const RunningApplication& application) override
    {
        // Recorded even when `activates` is off and `frontmost` stays as it was.
        activations << application;
        if (activates)
            frontmost = application;
        // The result depends on the window number alone, not on `activates`: an application with
        // window 0 gives false.
        return application.window != 0;
    }
    bool openURL(const QUrl& url) override
    {
        openedURLs.append(url);
        return true;
    }

    QHash<QString, QIcon> icons;
    QHash<QString, QString> applications;
    std::optional<RunningApplication> frontmost;
    // Whether an activation makes the application frontmost (a window manager may refuse).
    bool activates = true;
    QList<RunningApplication> activations;
    QList<QUrl> openedURLs;
};
