/*
 * Runs wl-paste and wl-copy as child processes. Reading waits in the event loop for the output,
 * while copying returns the still running process.
 */
#include "WlClipboard.h"

#include <QProcess>
#include <QTest>

namespace WlClipboard {

namespace {
QStringList selectionArguments(Selection selection)
{
    return selection == Selection::primary ? QStringList { "--primary" } : QStringList {};
}

QByteArray paste(const QStringList& arguments)
{
    QProcess reader;
    reader.start("wl-paste", arguments);
    // After 5 seconds the result is a text that no test expects, to tell a hang from an empty
    // selection. A wl-paste that cannot start gives an empty result.
    if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 5000))
        return "(wl-paste did not finish)";
    return reader.readAllStandardOutput();
}
} // namespace

QByteArray read(const QString& mimeType, Selection selection)
{
    return paste(selectionArguments(selection) + QStringList { "--no-newline", "--type", mimeType });
}

QStringList types(Selection selection)
{
    return QString::fromUtf8(paste(selectionArguments(selection) + QStringList { "--list-types" })).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QProcess* copy(const QByteArray& bytes, const QString& mimeType, Selection selection, QObject* parent)
{
    auto* owner = new QProcess(parent);
    const QStringList type = mimeType.isEmpty() ? QStringList() : QStringList { "--type", mimeType };
    // In the foreground wl-copy does not fork away, so ending this process ends the offer.
    owner->start("wl-copy", selectionArguments(selection) + QStringList { "--foreground" } + type);
    owner->waitForStarted();
    owner->write(bytes);
    // wl-copy reads its input to the end of file, which this sends.
    owner->closeWriteChannel();
    return owner;
}

} // namespace WlClipboard
