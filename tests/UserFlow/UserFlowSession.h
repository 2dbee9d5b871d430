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
    // Around `program` (a command that starts quorvel, given quorvel's arguments) in place of the
    // build's binary.
    explicit UserFlowSession(QString program);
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
    // The settings file as the app left it; empty when there is none.
    QJsonObject storedSettings() const;

    // A tray on the desktop (the XEmbed system tray), before Quorvel starts.
    bool startTray();
    // mousepad with a file of known text, made the active window.
    bool startOtherProgram();
    xcb_window_t otherProgramWindow() const { return m_otherWindow; }
    // The other program's buffer is as the test opened it: mousepad marks a changed one with a
    // leading "*" in its title, and its text reads the same through the accessibility bus.
    bool otherProgramUntouched() const;
    bool activateOtherProgram();
    // In the other program the user selects all its text and copies it: a history entry that
    // names mousepad as its source (once the app runs).
    bool copyInOtherProgram();

    // Starts quorvel and waits for its main panel, which every launch shows, and for the launch
    // to make one of our windows active.
    bool startApp();
    // The usual opening: a returning user's settings, the other program, then the app.
    bool startReturningUser();
    qint64 appPid() const;
    bool isAppRunning() const;
    // A later start with `arguments` (and `input` on its standard input), which hands them to the
    // running one; its exit code, -1 when it crashed or did not end. Anything but 0 is printed
    // with the desktop.
    int runLaterStart(const QStringList& arguments, const QByteArray& input = {});
    // What the app wrote to stderr so far (its log).
    QByteArray appLog();
    // Both panels with `text` grabbed, sent from the other program, and the keyboard in the detail
    // panel's prompt, where the launch puts it a moment after the main panel had it (the launch's
    // panel goes first, with the switch to that program).
    bool showPanelsWithText(const QByteArray& text);
    // The main panel brought up by the show request, with the keyboard in it.
    bool showMainPanel();

    // Our managed windows, bottom first, and the ones found by title / role.
    QList<X11Desktop::Window> appWindows() const;
    std::optional<X11Desktop::Window> mainPanel() const;
    std::optional<X11Desktop::Window> detailPanel() const;
    std::optional<X11Desktop::Window> appWindowTitled(const QString& title) const;
    // Our viewable dialogs (alerts, sheets, notes), bottom first.
    QList<X11Desktop::Window> appDialogs() const;
    // Our dialog that is the active window, once there is one other than `after`; none on a time-out.
    std::optional<X11Desktop::Window> activeDialog(const QString& what, xcb_window_t after = XCB_WINDOW_NONE);
    // The same when it is our only dialog on screen.
    std::optional<X11Desktop::Window> soleActiveDialog(const QString& what, xcb_window_t after = XCB_WINDOW_NONE);
    // Our popup on screen (a menu, a popover), not a tooltip.
    std::optional<X11Desktop::Window> appPopup() const;
    bool isAppWindowActive() const;
    // One of our windows shows `text` on screen, as its accessibility tree tells.
    bool appShows(const QString& text) const;
    // `window` is on screen and the active window.
    bool hasKeyboard(const std::optional<X11Desktop::Window>& window) const;
    X11Desktop& desktop() { return m_desktop; }

    // Presses keys as xdotool names them ("ctrl+shift+v", "Escape"; several, one after another, when
    // separated by spaces: "Tab space") on whatever window has the keyboard.
    bool press(const QString& keys);
    // Types `text` on whatever window has the keyboard.
    bool type(const QString& text);
    // The hot key and then `text`, from one xdotool, 20 ms apart as a quick typist's keys.
    bool pressHotKeyAndType(const QString& text);
    // Moves the pointer to `at` (root coordinates) and clicks `button` (1 left, 3 right).
    bool click(const QPoint& at, int button = 1);
    bool pointAt(const QPoint& at);
    // Waits for `condition`, running the event loop; on a time-out warns with `what` and the
    // desktop's state.
    bool waitFor(const std::function<bool()>& condition, const QString& what, int timeoutMs = windowTimeoutMs);
    // That `condition` holds all through `durationMs` (for what must not happen, such as a window
    // stacked on another); on a break warns with `what` and the desktop's state.
    bool holdsFor(const std::function<bool()>& condition, const QString& what, int durationMs);
    // The keyboard comes to the window that `window` finds and stays there while the window
    // manager and the app settle (a key pressed before may still go to the window that had it).
    bool keyboardSettlesIn(const std::function<std::optional<X11Desktop::Window>()>& window, const QString& what);
    // The keyboard stays with us: `windowsAsExpected` comes about with one of our windows active,
    // holds while the window manager settles, and a key typed then never reaches the other program.
    bool keyboardStaysWithUs(const std::function<bool()>& windowsAsExpected, const QString& what);

    // Our icon in the tray, once it shows there.
    std::optional<X11Desktop::Window> trayIcon();
    // One click with `button` on our tray icon; the menu it opened, once it keeps its place.
    std::optional<X11Desktop::Window> clickTrayIcon(int button);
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

    const QString m_program;
    QTemporaryDir m_root;
    X11Desktop m_desktop;
    QProcess m_app;
    QProcess m_other;
    QProcess m_tray;
    bool m_dark = false;
    xcb_window_t m_otherWindow = XCB_WINDOW_NONE;
    QString m_otherTitle;
};
