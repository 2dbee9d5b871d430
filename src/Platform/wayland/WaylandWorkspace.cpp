#include "WaylandWorkspace.h"

#include "WaylandToplevels.h"

#include <QFileInfo>
#include <QGuiApplication>

namespace {

// Qt's application state stays active when the window with the keyboard went away before the
// compositor took the keyboard from it (its leave then names no window): its focus window goes.
bool ownsKeyboard() { return QGuiApplication::focusWindow() != nullptr; }

} // namespace

WaylandWorkspace::WaylandWorkspace(WaylandToplevels* toplevels, std::function<qint64()> focusedProcess)
    : m_toplevels(toplevels)
    , m_focusedProcess(std::move(focusedProcess))
{
    if (m_toplevels)
        QObject::connect(m_toplevels, &WaylandToplevels::activeChanged, &frontmostApplicationNotifier(), &ChangeNotifier::notify);
}

std::optional<RunningApplication> WaylandWorkspace::frontmostApplication() const
{
    if (!m_toplevels)
        return focusedApplication();
    const auto active = m_toplevels->active();
    if (!active)
        return std::nullopt;
    RunningApplication application;
    application.window = active->id;
    application.windowClass = active->appId;
    application.windowTitle = active->title;
    application.processIdentifier = processOf(active->appId);
    describeApplication(application, active->appId);
    return application;
}

qint64 WaylandWorkspace::processOf(const QString& appId) const
{
    // The active window is ours while this application has the keyboard.
    if (ownsKeyboard() || (!appId.isEmpty() && appId == QGuiApplication::desktopFileName()))
        return QCoreApplication::applicationPid();
    const qint64 focused = m_focusedProcess ? m_focusedProcess() : 0;
    if (focused <= 0)
        return 0;
    // Programs name themselves by their desktop entry's id, or by their program's name.
    const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(focused)).fileName();
    const bool same = entryIdOfProgram(focused) == appId || program.compare(appId, Qt::CaseInsensitive) == 0;
    return same ? focused : 0;
}

std::optional<RunningApplication> WaylandWorkspace::focusedApplication() const
{
    // The focused element told last stays another program's while one of our windows has the
    // keyboard (we tell accessibility no focus of ours).
    const bool ours = ownsKeyboard();
    const qint64 focused = ours ? QCoreApplication::applicationPid() : m_focusedProcess ? m_focusedProcess() : 0;
    if (focused <= 0)
        return std::nullopt;
    RunningApplication application;
    application.processIdentifier = focused;
    application.windowClass = QFileInfo(QStringLiteral("/proc/%1/exe").arg(focused)).fileName();
    describeApplication(application, {});
    return application;
}

bool WaylandWorkspace::activate(const RunningApplication& application)
{
    // Without a window list nothing can be raised: the compositor gives the keyboard back to the
    // program that had it once our windows let it go (KWin), which the caller waits for.
    if (!m_toplevels)
        return application.processIdentifier > 0;
    return application.window != 0 && m_toplevels->activate(application.window);
}
