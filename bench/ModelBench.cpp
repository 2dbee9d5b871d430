#include "ModelBench.h"

#include <QFile>
#include <QProcess>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <vector>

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
            return line.mid(6).trimmed().split(' ').first().toDouble() * 1024.0 / 1e9;
    }
    return 0;
}

// fork and exec rather than QProcess: wait4 gives the child's own peak memory.
ChildRun runMeasured(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> strings { program.toLocal8Bit() };
    for (const QString& argument : arguments)
        strings.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe[1], STDOUT_FILENO);
        close(pipe[0]);
        close(pipe[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipe[1]);
    ChildRun run;
    char buffer[4096];
    for (ssize_t got; (got = read(pipe[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, got);
    close(pipe[0]);
    int status = 0;
    rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return {};
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakGigabytes = double(usage.ru_maxrss) * 1024.0 / 1e9;
    return run;
}

} // namespace ModelBench
