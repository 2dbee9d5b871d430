#pragma once

#include "X11Desktop.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

// One user's desktop session around the real quorvel binary: a throw-away home with its own XDG
// folders, another program (mousepad with a file open), optionally a tray, and the keyboard and
// mouse through xdotool. It runs on the window manager the test was started under. Every wait is
// a condition with a time-out; on a time-out the session says what it waited for and what the
// desktop looked like.
class UserFlowSession {
public:
    // Windows take seconds to come up on a loaded machine with the sanitizer build.
    static constexpr int windowTimeoutMs = 30000;

    struct Ending {
        bool ended = false;
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::NormalExit;
        qint64 milliseconds = -1; // from the request to the end
    };

    UserFlowSession();
    ~UserFlowSession();
    UserFlowSession(const UserFlowSession&) = delete;
    UserFlowSession& operator=(const UserFlowSession&) = delete;

    // Settings of someone who has launched Quorvel before: the hot key chosen, the update
    // question answered, the no-tray note seen.
    static QJsonObject returningUser();
    // Written to the settings file before the start; nothing written: a first launch.
    void writeSettings(const QJsonObject& values);
    // The desktop's palette dark (through the qt6ct platform theme), before the start.
    void useDarkPalette();
    QString home() const;
    QString dataHome() const;
    QString configHome() const;

    // A tray on the desktop (the XEmbed system tray), before Quorvel starts.
    bool startTray();
    // mousepad with a file of known text, made the active window.
    bool startOtherProgram();
    xcb_window_t otherProgramWindow() const { return m_otherWindow; }
    // The other program's buffer is as the test opened it: mousepad marks a changed one with a
    // leading "*" in its title.
    bool otherProgramUntouched() const;
    bool activateOtherProgram();

    // Starts quorvel and waits for its main panel, which every launch shows, and for the launch
    // to make one of our windows active.
    bool startApp();
    qint64 appPid() const;
    bool isAppRunning() const;
    // A later start with `arguments` (and `input` on its standard input), which hands them to the
    // running one; its exit code.
    int runLaterStart(const QStringList& arguments, const QByteArray& input = {});
    // What the app wrote to stderr so far (its log).
    QByteArray appLog();

    // Our managed windows, bottom first, and the ones found by title / role.
    QList<X11Desktop::Window> appWindows() const;
    std::optional<X11Desktop::Window> mainPanel() const;
    std::optional<X11Desktop::Window> detailPanel() const;
    std::optional<X11Desktop::Window> appWindowTitled(const QString& title) const;
    // Our viewable dialogs (alerts, sheets, notes), bottom first.
    QList<X11Desktop::Window> appDialogs() const;
    bool isAppWindowActive() const;
    X11Desktop& desktop() { return m_desktop; }

    // Presses keys as xdotool names them ("ctrl+shift+v", "Escape") on whatever window has the
    // keyboard.
    bool press(const QString& keys);
    // Moves the pointer to `at` (root coordinates) and clicks `button` (1 left, 3 right).
    bool click(const QPoint& at, int button = 1);
    // Waits for `condition`, running the event loop; on a time-out warns with `what` and the
    // desktop's state.
    bool waitFor(const std::function<bool()>& condition, const QString& what, int timeoutMs = windowTimeoutMs);
    // That `condition` holds all through `durationMs` (for what must not happen, such as a window
    // stacked on another); on a break warns with `what` and the desktop's state.
    bool holdsFor(const std::function<bool()>& condition, const QString& what, int durationMs);

    // Opens the tray icon's menu and picks "Quit".
    bool quitFromTray();
    // Sends `signal` to the app and waits for it to end.
    Ending signalApp(int signal, int timeoutMs);
    // Waits for the app to end on its own after something asked it to; `since` started at the request.
    Ending waitForEnd(const QElapsedTimer& since, int timeoutMs);

    // A picture of the whole screen, kept when $QUORVEL_SCREENSHOT_DIR is set.
    void screenshot(const QString& name) const;
    // The desktop's state in one line per window, for failure messages.
    QString describeDesktop() const;

private:
    QProcessEnvironment environment() const;
    bool xdotool(const QStringList& arguments);
    bool startHelper(QProcess& process, const QString& program, const QStringList& arguments);
    static void stop(QProcess& process);

    QTemporaryDir m_root;
    X11Desktop m_desktop;
    QProcess m_app;
    QProcess m_other;
    QProcess m_tray;
    bool m_dark = false;
    xcb_window_t m_otherWindow = XCB_WINDOW_NONE;
    QString m_otherTitle;
};
