#include "WlClipboard.h"

#include <QProcess>
#include <QTest>

namespace WlClipboard {

namespace {
QStringList selectionArguments(Selection selection)
{
    return selection == Selection::primary ? QStringList { "--primary" } : QStringList {};
}
} // namespace

QByteArray read(const QString& mimeType, Selection selection)
{
    QProcess reader;
    reader.start("wl-paste", selectionArguments(selection) + QStringList { "--no-newline", "--type", mimeType });
    if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 5000))
        return "(wl-paste did not finish)";
    return reader.readAllStandardOutput();
}

QProcess* copy(const QByteArray& bytes, const QString& mimeType, Selection selection, QObject* parent)
{
    auto* owner = new QProcess(parent);
    owner->start("wl-copy", selectionArguments(selection) + QStringList { "--foreground", "--type", mimeType });
    owner->waitForStarted();
    owner->write(bytes);
    owner->closeWriteChannel();
    return owner;
}

} // namespace WlClipboard
