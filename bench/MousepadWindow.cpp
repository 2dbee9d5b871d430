/*
 * Starts mousepad on a temporary file and drives it through xdotool. An empty window id marks
 * failure at any step, so callers have to check that the window is open before using it.
 */
#include "MousepadWindow.h"

#include <QFile>
#include <QTest>

MousepadWindow::MousepadWindow(const QString& text)
{
    QFile file(m_folder.filePath(QStringLiteral("bench.txt")));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(text.toUtf8());
    // Closing flushes the text to disk before mousepad reads it.
    file.close();
    m_process.start(QStringLiteral("mousepad"), { file.fileName() });
    m_window = windowOfClass(QStringLiteral("Mousepad"));
    if (!m_window.isEmpty())
        run(QStringLiteral("xdotool"), { QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_window });
}

MousepadWindow::~MousepadWindow()
{
    m_process.kill();
    // Waiting here ensures mousepad has ended before the temporary folder is removed with the
    // members.
    m_process.waitForFinished();
}

QString MousepadWindow::run(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    // Waits with the event loop running, so the benchmark's own windows keep responding meanwhile.
    if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 15000))
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QString MousepadWindow::windowOfClass(const QString& name)
{
    return run(QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--sync"),
                                            QStringLiteral("--onlyvisible"), QStringLiteral("--class"), name })
        .section(u'\n', 0, 0);
}
