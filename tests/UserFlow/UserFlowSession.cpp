/*
 * Runs the app as a separate process on an X11 desktop and observes it from outside, through its
 * windows, its accessibility tree, its log and its exit. A session keeps the app, a tray and
 * mousepad as the other program, with their home and XDG folders under one temporary root.
 * Settings and palette have to be written before startApp, and startOtherProgram has to come
 * before the methods that activate or check mousepad. Input goes out through xdotool, and since
 * focus changes arrive later, the methods wait for a state with waitFor and, where it might flip
 * back, confirm it with holdsFor. A failed wait logs the desktop, and the destructor stops the
 * processes.
 */
#include "UserFlowSession.h"

#include "AccessibleText.h"
#include "Xdotool.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>
#include <csignal>

namespace {

// Granted twice by stop, after the polite request and again after the kill, so one process can
// take up to 10 s.
constexpr int helperStopMs = 5000;
constexpr auto otherProgramFile = "notes.txt";
// Written to the file at the start and compared later with what mousepad shows, so the two uses
// must stay the same text.
constexpr auto otherProgramText = "A line the other program keeps.\nAnd a second one.\n";
// Our panels: the main one has a fixed width, the detail one is wider.
constexpr int mainPanelMaxWidth = 320;
// Widths from 321 to 599 count as neither panel, which leaves a gap between the two instead of a
// shared limit.
constexpr int detailPanelMinWidth = 600;
constexpr int trayIconMaxSide = 64;
constexpr int trayClickAttempts = 3;
// This wait applies to one click; three attempts can spend 15 s on it before the tray menu is
// given up.
constexpr int trayMenuWaitMs = 5000;
// A menu that keeps its place this long is where the click will find it.
constexpr int menuSettleMs = 300;
// From the menu's bottom edge into its last item.
constexpr int lastMenuItemOffset = 10;
constexpr int menuMinHeight = 40;
// Window managers settle the focus a moment after a window closes (xfwm4 passes it on again
// within half a second), and our panels hide 0.05 s after losing it: what holds this long stays.
constexpr int focusSettleMs = 500;
// mousepad marks its buffer changed within this time after a key reaches it.
constexpr int typedKeyMs = 300;
// Nothing is downloaded at test time: a refused port answers the model hub's requests at once.
constexpr auto unreachableHub = "http://127.0.0.1:9";

// Both panels carry this title, so the callers tell them apart by width.
bool isPanel(const X11Desktop::Window& window)
{
    return window.viewable && !window.dialog && window.title == QLatin1String("Quorvel");
}

} // namespace

// Without a program given, the session runs the binary whose path the build defines.
UserFlowSession::UserFlowSession()
    : UserFlowSession(QStringLiteral(QUORVEL_BINARY))
{
}

UserFlowSession::UserFlowSession(QString program)
    : m_program(std::move(program))
{
    // These names are repeated in home(), configHome(), dataHome() and environment(); a change
    // here has to be made there too.
    for (const char* folder : { "home", "config", "data", "cache", "runtime" })
        QDir(m_root.path()).mkpath(QLatin1String(folder));
    // The XDG rules want the runtime folder open to its owner alone, and Qt warns about wider
    // permissions.
    QFile::setPermissions(m_root.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Output and errors share one file. Append mode keeps one stream from overwriting the other,
    // and a second start in the session from erasing the log of the first.
    m_app.setStandardOutputFile(m_root.path() + QStringLiteral("/app.log"), QIODevice::Append);
    m_app.setStandardErrorFile(m_root.path() + QStringLiteral("/app.log"), QIODevice::Append);
    for (QProcess* helper : { &m_other, &m_tray })
        helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

UserFlowSession::~UserFlowSession()
{
    // Whatever check failed, the row ends here with the desktop as the failure left it.
    if (QTest::currentTestFailed())
        qWarning("the row failed; the desktop:\n%s\nquorvel %s; its log:\n%s", qPrintable(describeDesktop()),
                 isAppRunning() ? "is running" : "has ended", appLog().constData());
    else if (isAppRunning())
        qWarning("quorvel was still running at the end of the test; its log:\n%s", appLog().constData());
    // Comes after the report above, which needs the windows and the accessibility tree to be still
    // there.
    stop(m_app);
    stop(m_other);
    stop(m_tray);
}

// Asks the process to end and kills it when it has not done so in time. One that is not running is
// left alone, so calling this again does no harm.
void UserFlowSession::stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(helperStopMs)) {
        process.kill();
        process.waitForFinished(helperStopMs);
    }
}

// Handed out as a value, so a test can change or add keys before it passes them to writeSettings.
QJsonObject UserFlowSession::returningUser()
{
    return QJsonObject { { "hotkeyOnboardingCompleted", true }, { "autoCheckForUpdates", 0 }, { "noTrayNoteShown", true } };
}

// Replaces the whole file, so keys missing from values are gone afterwards. The folder is made
// first because opening a file does not create it. A failure is logged and the test goes on.
void UserFlowSession::writeSettings(const QJsonObject& values)
{
    QDir().mkpath(configHome() + QStringLiteral("/Quorvel"));
    QFile file(configHome() + QStringLiteral("/Quorvel/settings.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(values).toJson()) < 0)
        qWarning("the settings could not be written: %s", qPrintable(file.errorString()));
}

void UserFlowSession::useDarkPalette()
{
    QDir().mkpath(configHome() + QStringLiteral("/qt6ct"));
    QFile file(configHome() + QStringLiteral("/qt6ct/qt6ct.conf"));
    if (!file.open(QIODevice::WriteOnly)
        || file.write("[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\ncustom_palette=true\nstyle=Fusion\n") < 0)
        qWarning("the palette could not be written: %s", qPrintable(file.errorString()));
    // Read by environment(), which then names qt6ct as the platform theme. A process takes its
    // environment at the start, so this has no effect on one that is already running.
    m_dark = true;
}

QString UserFlowSession::home() const { return m_root.path() + QStringLiteral("/home"); }

QString UserFlowSession::dataHome() const { return m_root.path() + QStringLiteral("/data"); }

QString UserFlowSession::configHome() const { return m_root.path() + QStringLiteral("/config"); }

// A file that is missing or does not parse gives an empty object, the same as a file without keys.
QJsonObject UserFlowSession::storedSettings() const
{
    QFile file(configHome() + QStringLiteral("/Quorvel/settings.json"));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Starts from the environment of the test itself, so that the display and the session bus stay
// reachable, and then redirects the folders into the temporary root. The app and the helpers get
// it alike.
QProcessEnvironment UserFlowSession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.path() + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.path() + QStringLiteral("/runtime"));
    // The checks look at X11 windows, so Qt must not pick Wayland where the session offers it.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HF_ENDPOINT"), QLatin1String(unreachableHub));
    if (m_dark)
        environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("qt6ct"));
    return environment;
}

// Environment and working folder count at the moment of the start and are set before it. Success
// means that the process runs, not that its window is up; callers wait for that themselves.
bool UserFlowSession::startHelper(QProcess& process, const QString& program, const QStringList& arguments)
{
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(home());
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        qWarning("%s did not start: %s", qPrintable(program), qPrintable(process.errorString()));
        return false;
    }
    return true;
}

bool UserFlowSession::startTray()
{
    const QStringList arguments { "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32",
                                  "--SetDockType", "true", "--transparent", "false" };
    // A tray announces itself by owning this selection for screen 0. Waiting for the owner, not
    // just for the process, means that an icon has somewhere to dock.
    return startHelper(m_tray, QStringLiteral("trayer"), arguments)
        && waitFor([this] { return m_desktop.selectionOwner("_NET_SYSTEM_TRAY_S0") != XCB_WINDOW_NONE; }, QStringLiteral("the tray"));
}

bool UserFlowSession::startOtherProgram()
{
    QFile file(home() + QLatin1Char('/') + QLatin1String(otherProgramFile));
    if (!file.open(QIODevice::WriteOnly) || file.write(otherProgramText) < 0)
        return false;
    // Closing flushes the buffered text, so that mousepad finds it when it opens the file.
    file.close();
    // Its own instance: one left over from an earlier test would otherwise take the file.
    if (!startHelper(m_other, QStringLiteral("mousepad"), { QStringLiteral("--disable-server"), QString::fromLatin1(otherProgramFile) }))
        return false;
    const bool shown = waitFor([this] {
        for (xcb_window_t window : m_desktop.stacking()) {
            const X11Desktop::Window described = m_desktop.describe(window);
            if (described.viewable && described.title.contains(QLatin1String(otherProgramFile))) {
                m_otherWindow = window;
                // The title at this moment is the reference for otherProgramUntouched, which takes
                // a different one for a sign of an edit.
                m_otherTitle = described.title;
                return true;
            }
        }
        return false;
    }, QStringLiteral("mousepad's window"));
    // The window manager may still pass the keyboard to it after the first activation; a start of
    // ours meanwhile would lose it again.
    return shown && activateOtherProgram()
        && keyboardSettlesIn([this] { return std::optional(m_desktop.describe(m_otherWindow)); }, QStringLiteral("mousepad with the keyboard"));
}

// Uses the window id that startOtherProgram stored, so that method must have succeeded before.
bool UserFlowSession::activateOtherProgram()
{
    return Xdotool::activate(QString::number(m_otherWindow), windowTimeoutMs);
}

bool UserFlowSession::copyInOtherProgram()
{
    // Keys go to whichever window has the keyboard. Our panel must be gone before they are sent,
    // or they could end up there; a failed step stops the chain.
    return activateOtherProgram() && waitFor([this] { return !mainPanel(); }, QStringLiteral("our panel gone"))
        && press(QStringLiteral("ctrl+a")) && press(QStringLiteral("ctrl+c"));
}

// Compares the title and then the text, and logs which one differs.
bool UserFlowSession::otherProgramUntouched() const
{
    const QString title = m_desktop.describe(m_otherWindow).title;
    if (title != m_otherTitle) {
        qWarning("the other program's title went from \"%s\" to \"%s\"", qPrintable(m_otherTitle), qPrintable(title));
        return false;
    }
    // Its text as its accessibility tree shows it, where the session has the accessibility bus.
    const std::optional<QString> text = AccessibleText::text(m_other.processId());
    // Without readable text there is nothing to compare, and the unchanged title alone decides.
    if (!text || *text == QLatin1String(otherProgramText))
        return true;
    qWarning("the other program's text is now \"%s\"", qPrintable(*text));
    return false;
}

bool UserFlowSession::startApp()
{
    // The local variable hides the method of the same name, hence the explicit this.
    QProcessEnvironment environment = this->environment();
    // The tier checks the app's windows and its end; the leak check at exit (the unit tests run
    // it) would only add its own time to the end and its own code to the exit status.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Options are joined by colons: "halt_on_error=1" becomes "halt_on_error=1:detect_leaks=0",
    // while an empty value gets no leading colon. Ours goes last, where it overrides an earlier
    // setting of the same option.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer + (sanitizer.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    // Its panels read back over the accessibility bus, as a screen reader would. Qt otherwise
    // exposes them only where the desktop's settings have accessibility on, which a fresh
    // machine's do not.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // A failed row prints the app's log: it says where the keyboard went and why the panels came or went.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorvel.platform.debug=true;quorvel.app.debug=true"));
    m_app.setProcessEnvironment(environment);
    m_app.setWorkingDirectory(home());
    m_app.start(m_program, {});
    if (!m_app.waitForStarted()) {
        qWarning("quorvel did not start: %s", qPrintable(m_app.errorString()));
        return false;
    }
    // The launch also makes one of our windows active; a test that switches away earlier races it.
    // Qt asks for the activation of a window once it is mapped: that request, late under load,
    // would take the keyboard back from a program activated before it.
    const auto launched
        = [this] { return mainPanel() && isAppWindowActive() && AccessibleText::hasActiveWindow(appPid()); };
    // Three views have to agree: the panel is mapped, the window manager names one of our windows
    // as active, and the app's own accessibility tree has an active window.
    if (waitFor(launched, QStringLiteral("the main panel of the launch, active")))
        return true;
    // waitFor has already logged the desktop; this adds the app's side of the story.
    qWarning("quorvel %s; its log:\n%s", isAppRunning() ? "is running" : "has ended", appLog().constData());
    return false;
}

// The settings must be in place before the app reads them, and mousepad must have settled with the
// keyboard before our launch takes it.
bool UserFlowSession::startReturningUser()
{
    writeSettings(returningUser());
    return startOtherProgram() && startApp();
}

// Is 0 when the process is not running, which appWindows relies on.
qint64 UserFlowSession::appPid() const { return m_app.processId(); }

bool UserFlowSession::appShows(const QString& text) const { return AccessibleText::shows(appPid(), text); }

bool UserFlowSession::isAppRunning() const { return m_app.state() != QProcess::NotRunning; }

// Starts the same program once more beside the running app, with the same folders, and gives its
// exit code. A failed start, a timeout and a crash all give -1.
int UserFlowSession::runLaterStart(const QStringList& arguments, const QByteArray& input)
{
    QProcess later;
    later.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!startHelper(later, m_program, arguments))
        return -1;
    later.write(input);
    // Closing the channel marks the end of the input; a start that reads its text from there would
    // otherwise wait for more.
    later.closeWriteChannel();
    // Waits with the event loop running, so signals of the other processes are still delivered
    // meanwhile.
    const bool ended = QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, windowTimeoutMs);
    if (!ended)
        stop(later);
    // An exit code means something only after a normal end, so a crash or a process stopped for
    // being late must not pass its code on.
    const int code = ended && later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
    if (code != 0) {
        const QString how = !ended ? QStringLiteral("did not end within %1 ms").arg(windowTimeoutMs)
            : later.exitStatus() == QProcess::NormalExit ? QStringLiteral("ended with %1").arg(code)
                                                          : QStringLiteral("crashed");
        qWarning("the later start \"quorvel %s\" %s; the desktop:\n%s", qPrintable(arguments.join(QLatin1Char(' '))),
                 qPrintable(how), qPrintable(describeDesktop()));
    }
    return code;
}

QByteArray UserFlowSession::appLog()
{
    QFile log(m_root.path() + QStringLiteral("/app.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// Sends the launch's panel away first, so that the panels seen afterwards come from this request.
// The text travels over standard input, which the "-" argument stands for.
bool UserFlowSession::showPanelsWithText(const QByteArray& text)
{
    return activateOtherProgram() && waitFor([this] { return !mainPanel(); }, QStringLiteral("the launch's panel hidden"))
        && runLaterStart({ QStringLiteral("--fix-text"), QStringLiteral("-") }, text) == 0
        && keyboardSettlesIn([this] { return mainPanel() ? detailPanel() : std::nullopt; }, QStringLiteral("both panels with the text"));
}

// A zero exit of the later start does not yet mean that the panel is up, so its window is awaited
// separately.
bool UserFlowSession::showMainPanel()
{
    return runLaterStart({ QStringLiteral("quorvel://show") }) == 0
        && waitFor([this] { return mainPanel() && isAppWindowActive(); }, QStringLiteral("the main panel, active"));
}

// Asks the X server anew on each call. After the app has ended its pid is 0 and the list is empty,
// so the lookups built on it find nothing.
QList<X11Desktop::Window> UserFlowSession::appWindows() const
{
    return m_app.processId() ? m_desktop.managedWindowsOf(m_app.processId()) : QList<X11Desktop::Window>();
}

// The result is a snapshot: its geometry and its viewable flag do not follow the window, so a wait
// has to call this again.
std::optional<X11Desktop::Window> UserFlowSession::mainPanel() const
{
    for (const X11Desktop::Window& window : appWindows()) {
        if (isPanel(window) && window.geometry.width() <= mainPanelMaxWidth)
            return window;
    }
    return std::nullopt;
}

std::optional<X11Desktop::Window> UserFlowSession::detailPanel() const
{
    for (const X11Desktop::Window& window : appWindows()) {
        if (isPanel(window) && window.geometry.width() >= detailPanelMinWidth)
            return window;
    }
    return std::nullopt;
}

// Unlike the panel lookups this accepts dialogs too, and the title must match in full.
std::optional<X11Desktop::Window> UserFlowSession::appWindowTitled(const QString& title) const
{
    for (const X11Desktop::Window& window : appWindows()) {
        if (window.viewable && window.title == title)
            return window;
    }
    return std::nullopt;
}

QList<X11Desktop::Window> UserFlowSession::appDialogs() const
{
    QList<X11Desktop::Window> dialogs;
    for (const X11Desktop::Window& window : appWindows()) {
        if (window.viewable && window.dialog)
            dialogs << window;
    }
    return dialogs;
}

// An empty window gives false, so a lookup's result can be passed in unchecked. Viewable comes
// from the snapshot, the active window from this moment.
bool UserFlowSession::hasKeyboard(const std::optional<X11Desktop::Window>& window) const
{
    return window && window->viewable && m_desktop.activeWindow() == window->id;
}

// Pass the id of a dialog just answered as after, so that it is not taken for its successor while
// it closes. Other dialogs may be open as well. Gives nothing when the wait runs out.
std::optional<X11Desktop::Window> UserFlowSession::activeDialog(const QString& what, xcb_window_t after)
{
    std::optional<X11Desktop::Window> found;
    waitFor([&] {
        for (const X11Desktop::Window& dialog : appDialogs()) {
            if (dialog.id != after && m_desktop.activeWindow() == dialog.id)
                found = dialog;
        }
        return found.has_value();
    }, what);
    return found;
}

// Stricter than activeDialog: a second dialog still on screen keeps the wait going, so the
// previous one must be gone.
std::optional<X11Desktop::Window> UserFlowSession::soleActiveDialog(const QString& what, xcb_window_t after)
{
    std::optional<X11Desktop::Window> found;
    waitFor([&] {
        const QList<X11Desktop::Window> dialogs = appDialogs();
        // The size is checked first because first() must not be called on an empty list.
        if (dialogs.size() != 1 || dialogs.first().id == after || m_desktop.activeWindow() != dialogs.first().id)
            return false;
        found = dialogs.first();
        return true;
    }, what);
    return found;
}

// Menus bypass the window manager, so they are looked for among the viewable windows and not in
// appWindows. Embedded ones are left out, which excludes our tray icon. Of several matches the
// last is returned.
std::optional<X11Desktop::Window> UserFlowSession::appPopup() const
{
    std::optional<X11Desktop::Window> popup;
    for (const X11Desktop::Window& window : m_desktop.viewableWindowsOf(appPid())) {
        // A tooltip is a popup too, but a line high.
        if (window.overrideRedirect && !window.embedded && window.geometry.height() > menuMinHeight)
            popup = window;
    }
    return popup;
}

// A dialog of ours counts here as well as a panel.
bool UserFlowSession::isAppWindowActive() const
{
    const xcb_window_t active = m_desktop.activeWindow();
    const QList<X11Desktop::Window> windows = appWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [active](const X11Desktop::Window& w) { return w.id == active; });
}

bool UserFlowSession::xdotool(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    const bool done = xdotool.waitForStarted()
        && QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, windowTimeoutMs);
    // The exit code is looked at only once xdotool has ended. The stop below is for one that hangs
    // and does nothing for one that has finished.
    if (!done || xdotool.exitCode() != 0) {
        qWarning("xdotool %s failed", qPrintable(arguments.join(QLatin1Char(' '))));
        stop(xdotool);
        return false;
    }
    return true;
}

// Spaces separate key strokes and a plus joins keys held together: "Escape Escape" is two strokes,
// "ctrl+a" is one.
bool UserFlowSession::press(const QString& keys)
{
    return xdotool(QStringList { QStringLiteral("key") } + keys.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

bool UserFlowSession::type(const QString& text) { return xdotool({ QStringLiteral("type"), text }); }

// One xdotool call does both, so no process start comes between the shortcut and the first letter.
// This is how a user types on without waiting for the panel.
bool UserFlowSession::pressHotKeyAndType(const QString& text)
{
    const QString spacingMs = QStringLiteral("20");
    return xdotool({ QStringLiteral("key"), QStringLiteral("--delay"), spacingMs, QStringLiteral("ctrl+shift+v"),
                     QStringLiteral("type"), QStringLiteral("--delay"), spacingMs, text });
}

// The position is in screen coordinates. Buttons have their X11 numbers, 1 for left and 3 for
// right.
bool UserFlowSession::click(const QPoint& at, int button)
{
    return xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                     QString::number(button) });
}

bool UserFlowSession::pointAt(const QPoint& at)
{
    return xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) });
}

// Returns as soon as the condition is true, so a generous timeout costs time only on failure. The
// condition is called repeatedly and should look at fresh state.
bool UserFlowSession::waitFor(const std::function<bool()>& condition, const QString& what, int timeoutMs)
{
    if (QTest::qWaitFor(condition, timeoutMs))
        return true;
    qWarning("waited %d ms in vain for %s; the desktop:\n%s", timeoutMs, qPrintable(what), qPrintable(describeDesktop()));
    // The data row names the picture: a row "two panels" gives "timeout-two-panels". A second
    // timeout in the same row writes to the same name.
    screenshot(QStringLiteral("timeout-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    return false;
}

// Waits for the opposite: running out of time is the success, and a break ends the wait early. A
// passing check therefore takes the full duration. The state is polled, so a very short break
// between two looks can go unnoticed.
bool UserFlowSession::holdsFor(const std::function<bool()>& condition, const QString& what, int durationMs)
{
    if (!QTest::qWaitFor([&] { return !condition(); }, durationMs))
        return true;
    qWarning("%s broke; the desktop:\n%s", qPrintable(what), qPrintable(describeDesktop()));
    return false;
}

// Takes a function and not a window, because each look needs a new snapshot. The keyboard must
// first arrive and then stay for focusSettleMs.
bool UserFlowSession::keyboardSettlesIn(const std::function<std::optional<X11Desktop::Window>()>& window, const QString& what)
{
    const auto hasIt = [&] { return hasKeyboard(window()); };
    return waitFor(hasIt, what) && holdsFor(hasIt, what, focusSettleMs);
}

// Proves the focus by its effect: a typed Z that went to the other program would change its title
// or text. The key really reaches the window in front, so a field of ours with the keyboard may
// now contain it.
bool UserFlowSession::keyboardStaysWithUs(const std::function<bool()>& windowsAsExpected, const QString& what)
{
    const auto ours = [&] { return windowsAsExpected() && isAppWindowActive(); };
    return waitFor(ours, what) && holdsFor(ours, what, focusSettleMs) && press(QStringLiteral("Z"))
        && holdsFor([this] { return otherProgramUntouched(); }, QStringLiteral("the other program untouched by the typed key"), typedKeyMs);
}

// The icon is embedded in the tray's window, so it is picked by that flag and by a size of at most
// 64 on both sides.
std::optional<X11Desktop::Window> UserFlowSession::trayIcon()
{
    std::optional<X11Desktop::Window> icon;
    waitFor([&] {
        for (const X11Desktop::Window& window : m_desktop.viewableWindowsOf(appPid())) {
            if (window.embedded && window.geometry.width() <= trayIconMaxSide && window.geometry.height() <= trayIconMaxSide)
                icon = window;
        }
        return icon.has_value();
    }, QStringLiteral("our tray icon"));
    return icon;
}

// Gives the menu once it has stopped moving, and nothing when the icon, the click or the menu
// failed, so the caller may try again.
std::optional<X11Desktop::Window> UserFlowSession::clickTrayIcon(int button)
{
    const std::optional<X11Desktop::Window> icon = trayIcon();
    if (!icon || !click(icon->geometry.center(), button))
        return std::nullopt;
    std::optional<X11Desktop::Window> menu;
    const auto menuShown = [&] {
        menu = appPopup();
        return menu.has_value();
    };
    // Uses the plain Qt wait because a missing menu is retried; waitFor would log the desktop and
    // take a picture for each attempt.
    if (!QTest::qWaitFor(menuShown, trayMenuWaitMs))
        return std::nullopt;
    // A menu that moves or goes while it settles is looked at where it ends up.
    const std::optional<X11Desktop::Window> first = menu;
    // True here means that the menu went or moved. menuShown refreshes menu at each look while
    // first keeps the place where it appeared, and it runs first so that an empty menu is not
    // dereferenced.
    if (QTest::qWaitFor([&] { return !menuShown() || menu->geometry != first->geometry; }, menuSettleMs))
        return std::nullopt;
    return menu;
}

// Success means that the click was sent, not that the app has ended; waitForEnd tells that.
bool UserFlowSession::quitFromTray()
{
    std::optional<X11Desktop::Window> menu;
    // Under xfwm4 a right click on the tray now and then opens no menu, as for a user who then
    // clicks again.
    for (int attempt = 0; attempt < trayClickAttempts && !menu; ++attempt)
        menu = clickTrayIcon(3);
    if (!menu) {
        qWarning("the tray menu did not open; the desktop:\n%s", qPrintable(describeDesktop()));
        return false;
    }
    // "Quit" is the menu's last item. A click, as the keyboard may stay with the window the
    // user was in (mutter gives the menu none).
    return click(QPoint(menu->geometry.center().x(), menu->geometry.bottom() - lastMenuItemOffset));
}

UserFlowSession::Ending UserFlowSession::signalApp(int signal, int timeoutMs)
{
    QElapsedTimer since;
    // The clock starts before the signal, so the measured time includes the app's whole reaction
    // to it.
    since.start();
    if (::kill(pid_t(appPid()), signal) != 0)
        return {};
    return waitForEnd(since, timeoutMs);
}

// The caller starts the clock before it triggers the end, so that the result measures from the
// trigger. An app that has already ended is reported at once.
UserFlowSession::Ending UserFlowSession::waitForEnd(const QElapsedTimer& since, int timeoutMs)
{
    // Stays -1 when the finished signal was not seen here, as when the app ended before the
    // connection was made. The time of the return is then used.
    qint64 endedAfter = -1;
    // The signal gives the time of the end itself, where the polling below would notice it a
    // little later.
    const QMetaObject::Connection stamp = QObject::connect(&m_app, &QProcess::finished, &m_app, [&] { endedAfter = since.elapsed(); });
    const bool ended = m_app.state() == QProcess::NotRunning
        || QTest::qWaitFor([this] { return m_app.state() == QProcess::NotRunning; }, timeoutMs);
    // The lambda refers to local variables, so it must be disconnected before either return leaves
    // the function.
    QObject::disconnect(stamp);
    if (!ended) {
        qWarning("quorvel did not end within %d ms; the desktop:\n%s\nits log:\n%s", timeoutMs,
                 qPrintable(describeDesktop()), appLog().constData());
        return {};
    }
    return { true, m_app.exitCode(), m_app.exitStatus(), endedAfter >= 0 ? endedAfter : since.elapsed() };
}

// Takes pictures only when the variable names a folder, and waits until the picture is written, so
// it shows the state at the call.
void UserFlowSession::screenshot(const QString& name) const
{
    const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // The window manager's name comes first in the file name, so runs under several of them can
    // share a folder, as in "xfwm4-timeout-two-panels.png".
    const QString wm = qEnvironmentVariable("QUORVEL_USERFLOW_WM", QStringLiteral("wm"));
    QProcess::execute(QStringLiteral("import"), { "-window", "root", folder + QLatin1Char('/') + wm + QLatin1Char('-') + name + QStringLiteral(".png") });
}

// Text for the logs of failed checks. It is read live, so it has to be called before anything is
// stopped.
QString UserFlowSession::describeDesktop() const
{
    QStringList lines { QStringLiteral("window manager: %1; active: 0x%2")
                            .arg(m_desktop.windowManagerName().value_or(QStringLiteral("none")))
                            .arg(m_desktop.activeWindow(), 0, 16) };
    for (xcb_window_t id : m_desktop.stacking()) {
        const X11Desktop::Window w = m_desktop.describe(id);
        // A mapped ordinary window gives a line like 0x1a pid 42 "notes.txt" 10,20 300x400; the
        // last three parts are then empty.
        lines << QStringLiteral("  0x%1 pid %2 \"%3\" %4,%5 %6x%7%8%9%10")
                     .arg(w.id, 0, 16)
                     .arg(w.pid)
                     .arg(w.title)
                     .arg(w.geometry.x())
                     .arg(w.geometry.y())
                     .arg(w.geometry.width())
                     .arg(w.geometry.height())
                     .arg(w.viewable ? QString() : QStringLiteral(" unmapped"))
                     .arg(w.dialog ? QStringLiteral(" dialog") : QString())
                     .arg(w.transientFor ? QStringLiteral(" for 0x%1").arg(w.transientFor, 0, 16) : QString());
    }
    // Where the app's keyboard focus is and what that field holds, as its accessibility tree tells.
    if (isAppRunning()) {
        // Shows "(none)" where there is no such field, so that it can be told from an empty one.
        const auto field = [this](AccessibleText::Lines kind) {
            return AccessibleText::focusedText(appPid(), kind).value_or(QStringLiteral("(none)"));
        };
        lines << QStringLiteral("the app's focused field: one line \"%1\", many lines \"%2\"")
                     .arg(field(AccessibleText::Lines::one), field(AccessibleText::Lines::many));
    }
    return lines.join(QLatin1Char('\n'));
}
