/*
 * Reads a selection by running xclip as a child process and turning the event loop until it ends.
 */
#include "Xclip.h"

#include <QProcess>
#include <QTest>

namespace Xclip {

QByteArray read(const QString& target, const QString& selection)
{
    QProcess reader;
    reader.start("xclip", { "-o", "-selection", selection, "-t", target });
    // The failure text comes back as data, so a failed comparison shows it.
    if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 5000))
        return "(xclip did not finish)";
    return reader.readAllStandardOutput();
}

} // namespace Xclip
