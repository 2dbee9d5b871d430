/*
 * Runs xdotool as a child process and builds two polling loops on that: one searches until a
 * window is found, the other repeats an activation request until the window is reported active.
 * Both set a deadline on entry and fit their waits to what is left of it.
 */
#include "Xdotool.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <algorithm>

namespace Xdotool {

namespace {

// How long one activation request may take to show before it is asked again.
constexpr int activationWaitMs = 2000;
constexpr int pollMs = 100;

// Milliseconds left, held between 0 and atMost: with atMost 2000, 500 left gives 500 and 5000 left
// gives 2000.
int remaining(const QDeadlineTimer& deadline, int atMost)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, atMost));
}

} // namespace

QString run(const QStringList& arguments, int timeoutMs)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForStarted())
        return {};
    if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, timeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QString visibleWindow(const QStringList& search, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QString window;
    // Polled rather than "search --sync", which never ends when no window comes.
    const bool found = QTest::qWaitFor([&] {
        // The floor of pollMs gives xdotool time to answer near the deadline, where a limit of 0
        // would kill it at once. Of several matches, one per line, the first is kept.
        window = run(QStringList { QStringLiteral("search"), QStringLiteral("--onlyvisible") } + search,
                     std::max(remaining(deadline, timeoutMs), pollMs))
                     .section(QLatin1Char('\n'), 0, 0);
        return !window.isEmpty();
    }, timeoutMs);
    if (!found)
        qWarning("no visible window came up for xdotool search %s", qPrintable(search.join(QLatin1Char(' '))));
    return window;
}

bool activate(const QString& window, int timeoutMs)
{
    // An empty id would equal the empty output of a failed getactivewindow and pass for active.
    if (window.isEmpty())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    const auto isActive = [&] { return run({ QStringLiteral("getactivewindow") }) == window; };
    // The condition comes last, so even a timeout of 0 sends one request.
    do {
        run({ QStringLiteral("windowactivate"), window }, std::max(remaining(deadline, activationWaitMs), pollMs));
        if (QTest::qWaitFor(isActive, remaining(deadline, activationWaitMs)))
            return true;
    } while (!deadline.hasExpired());
    const QString active = run({ QStringLiteral("getactivewindow") });
    qWarning("window %s never became active; the active window is %s (%s)", qPrintable(window), qPrintable(active),
             qPrintable(run({ QStringLiteral("getwindowname"), active })));
    return false;
}

} // namespace Xdotool
