#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <optional>

// One user's Wayland session around the real quorvel binary, for the tiers inside a headless
// compositor: a throw-away home with its own XDG folders, mousepad (GTK on Wayland) with a file of
// known text, other programs' copies through wl-copy, and the history the app saved. Every wait is a
// condition with a time-out; on a time-out the session says what it waited for, what the desktop
// looked like and what the app logged.
class WaylandUserSession {
public:
    // Windows take seconds to come up on a loaded machine with the sanitizer build.
    static constexpr int patience = 30000;
    static const QString editorText;

    WaylandUserSession() = default;
    ~WaylandUserSession();
    WaylandUserSession(const WaylandUserSession&) = delete;
    WaylandUserSession& operator=(const WaylandUserSession&) = delete;

    // Settings of someone who has launched Quorvel before: the first launch's questions answered.
    static QJsonObject returningUser();
    // The folders, the settings file and the editor's file.
    bool prepare(const QJsonObject& settings);
    QProcessEnvironment appEnvironment() const;

    // mousepad with the file open, its text readable through the accessibility bus.
    bool startEditor();
    bool startApp();
    qint64 editorPid() const { return m_editor.processId(); }
    // The editor's file as it is on disk.
    QByteArray editorFile() const;
    qint64 appPid() const { return m_app.processId(); }
    // One of the app's windows shows `text` on screen, as its accessibility tree tells.
    bool appShows(const QString& text) const;
    // What the app wrote to stderr so far (its log).
    QByteArray appLog();
    // Text piped into wl-copy at a terminal, which names no type (wl-copy asks the desktop's MIME
    // lookup): served until the session ends.
    void copyFromCommandLine(const QByteArray& text);

    // How many entries of the running app's saved history hold `text`. Two copies made moments
    // apart are one change to a program that reads the clipboard when it gets to it, so a test
    // that wants both kept waits for the first to be saved.
    int savedEntriesHolding(const QString& text) const;
    // Ends the app with SIGTERM, as the session's end does.
    struct Ending {
        QProcess::ExitStatus status = QProcess::CrashExit;
        int exitCode = -1;
    };
    Ending terminateApp();
    // The texts of the history the app left, each with the source it recorded.
    QMap<QString, std::optional<QString>> savedSources() const;
    // Ends the app as the session's end does and checks, as a test does, that it exited 0 and left
    // the history `expected`: each text with its source.
    void verifyEnding(const QMap<QString, std::optional<QString>>& expected);

    // Waits for `condition`, running the event loop; on a time-out warns with `what`, the desktop as
    // `describeDesktop` tells it and the app's log.
    bool waitFor(const std::function<bool()>& condition, const QString& what, const std::function<QString()>& describeDesktop);
    // For a test's cleanup: when the row failed, whatever check it was, warns with the desktop as the
    // failure left it and the app's log.
    void reportIfFailed(const std::function<QString()>& describeDesktop);

private:
    QString folder(const QString& name) const { return m_root.path() + QLatin1Char('/') + name; }
    QProcessEnvironment environment() const;
    void warnWithState(const QString& what, const std::function<QString()>& describeDesktop);

    QTemporaryDir m_root;
    QProcess m_app;
    QProcess m_editor;
    QList<QProcess*> m_owners;
    QByteArray m_log;
};
