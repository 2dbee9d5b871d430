#include "ModelBench.h"

#include <QFile>
#include <QProcess>

#include <cstdio>
#include <ctime>

namespace ModelBench {

bool ensureBuiltInShapeModel(const QString& folder)
{
    if (QFile::exists(folder + QStringLiteral("/config.json")))
        return true;
    std::printf("generating a random model with the built-in model's dimensions...\n");
    std::fflush(stdout);
    if (QProcess::execute(QStringLiteral(GENERATOR), { folder, QStringLiteral("--built-in-shape") }) == 0)
        return true;
    std::printf("the generator failed\n");
    return false;
}

double cpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').first().toDouble() : 0;
}

double peakResidentGigabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0 / 1024.0;
    }
    return 0;
}

} // namespace ModelBench
