/*
 * Gathers the figures the model benchmarks print and runs the programs they depend on. Memory, CPU
 * time, load and cache size are parsed from /proc and /sys, and a source that cannot be read
 * counts as 0 instead of stopping the benchmark. Child programs are spawned with their output on a
 * pipe, which is drained while their peak memory is sampled. The llama.cpp comparison builds on
 * that: the peer is looked up first, then each run parses the JSON the child printed and raises
 * the peak kept in the peer.
 */
#include "ModelBench.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

extern char** environ;

namespace ModelBench {

namespace {

// A "VmHWM:"-style line of a /proc status file, in GB; 0 when there is none (an ended process).
double statusGigabytes(const QString& file, const QByteArray& key)
{
    QFile status(file);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel gives these values in units of 1024 bytes: "VmHWM: 2000000 kB" becomes
        // 2000000 * 1024 / 1e9 = 2.048 GB.
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toDouble() * 1024.0 / 1e9;
    }
    return 0;
}

} // namespace

bool ensureBuiltInShapeModel(const QString& folder)
{
    // Only config.json is looked for, so its presence stands for the whole model.
    if (QFile::exists(folder + QStringLiteral("/config.json")))
        return true;
    std::printf("generating a random model with the built-in model's dimensions...\n");
    // The generator writes to the same standard output, so the buffered message has to go out
    // first to stay ahead of it.
    std::fflush(stdout);
    if (QProcess::execute(QStringLiteral(GENERATOR), { folder, QStringLiteral("--built-in-shape") }) == 0)
        return true;
    std::printf("the generator failed\n");
    return false;
}

double cpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

namespace {

double statCpuSeconds(const QString& file)
{
    QFile stat(file);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command's name, which may hold spaces, start at the third: user and
    // system time are the 14th and 15th.
    const QByteArray line = stat.readAll();
    // Searching for the last parenthesis copes with a name that holds one itself. Skipping it and
    // the space makes fields[0] the third field, so the 14th and 15th are fields[11] and
    // fields[12].
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // Both times are in clock ticks: 250 + 50 ticks at 100 a second are 3 s.
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

double threadCpuSeconds(pid_t thread) { return statCpuSeconds(QStringLiteral("/proc/self/task/%1/stat").arg(thread)); }

double processCpuSeconds(pid_t process) { return statCpuSeconds(QStringLiteral("/proc/%1/stat").arg(process)); }


double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').first().toDouble() : 0;
}

double peakResidentGigabytes() { return statusGigabytes(QStringLiteral("/proc/self/status"), "VmHWM:"); }

double residentGigabytes() { return statusGigabytes(QStringLiteral("/proc/self/status"), "VmRSS:"); }

double fileResidentGigabytes() { return statusGigabytes(QStringLiteral("/proc/self/status"), "RssFile:"); }

qint64 lastLevelCacheBytes()
{
    qint64 largest = 0;
    const QDir caches(QStringLiteral("/sys/devices/system/cpu/cpu0/cache"));
    for (const QString& index : caches.entryList({ QStringLiteral("index*") })) {
        QFile file(caches.filePath(index + QStringLiteral("/size")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray size = file.readAll().trimmed();
        // A size such as "32768K" loses its suffix and is multiplied by 1024, giving 33554432;
        // without a suffix the number is taken as bytes.
        const qint64 unit = size.endsWith('K') ? 1024 : size.endsWith('M') ? 1024 * 1024 : 1;
        largest = std::max(largest, size.chopped(unit > 1 ? 1 : 0).toLongLong() * unit);
    }
    return largest;
}

// The child's peak comes from its own VmHWM, read while it runs: wait4's figure would hold the
// pages of whatever process the child was before its exec (this one, whether forked or spawned).
ChildRun runMeasured(const QString& program, const QStringList& arguments)
{
    // These arrays own the bytes that argv only points to, so they must live until the spawn has
    // returned.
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: the pipe becomes its standard output before both
    // original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    posix_spawn_file_actions_addclose(&actions, pipe[1]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the read below would never see the end of the
    // output.
    close(pipe[1]);
    ChildRun run;
    if (spawned != 0) {
        close(pipe[0]);
        return run;
    }
    const QString status = QStringLiteral("/proc/%1/status").arg(pid);
    pollfd output { pipe[0], POLLIN, 0 };
    char buffer[4096];
    for (;;) {
        run.peakGigabytes = std::max(run.peakGigabytes, statusGigabytes(status, "VmHWM:"));
        // Waiting at most 10 ms lets a silent child's peak be sampled again and again, while
        // output is still drained so that a full pipe cannot block the child.
        if (::poll(&output, 1, 10) <= 0)
            continue;
        const ssize_t got = read(pipe[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        run.output.append(buffer, got);
    }
    close(pipe[0]);
    // The child is not reaped yet, so its /proc entry still exists. If it has already ended, the
    // line is gone, the reading is 0 and the maximum keeps the earlier sample.
    run.peakGigabytes = std::max(run.peakGigabytes, statusGigabytes(status, "VmHWM:"));
    int exit = 0;
    if (waitpid(pid, &exit, 0) != pid)
        return {};
    // A child ended by a signal counts as failed, as does a nonzero exit code; its output and peak
    // are returned all the same.
    run.succeeded = WIFEXITED(exit) && WEXITSTATUS(exit) == 0;
    return run;
}

std::optional<LlamaPeer> findLlamaPeer()
{
    const QString folder = qEnvironmentVariable("LLAMA_PEER");
    if (folder.isEmpty()) {
        std::printf("llama.cpp: skipped (set LLAMA_PEER to a folder made by scripts/build-llama-peer)\n");
        return std::nullopt;
    }
    LlamaPeer peer { folder + QStringLiteral("/build/bin/llama-bench"), folder + QStringLiteral("/model-q6_k.gguf"),
        qEnvironmentVariable("LLAMA_THREADS", QStringLiteral("4,6,8")) };
    if (!QFile::exists(peer.bench) || !QFile::exists(peer.model)) {
        std::printf("llama.cpp: skipped (no llama-bench or model-q6_k.gguf in %s)\n", qPrintable(folder));
        return std::nullopt;
    }
    return peer;
}

std::optional<PeerRates> runLlamaPeer(LlamaPeer& peer, int promptLength, int decodeLength)
{
    const ChildRun run = runMeasured(peer.bench,
        { QStringLiteral("-m"), peer.model, QStringLiteral("-p"), QString::number(promptLength), QStringLiteral("-n"),
            QString::number(decodeLength), QStringLiteral("-t"), peer.threads, QStringLiteral("-r"), QStringLiteral("1"),
            // Its repacked weights take its AMX path where the processor reports AMX, which dies
            // of an illegal instruction here.
            QStringLiteral("--repack"), QStringLiteral("0"), QStringLiteral("-o"), QStringLiteral("json") });
    if (!run.succeeded) {
        std::printf("llama.cpp: llama-bench failed\n");
        return std::nullopt;
    }
    // The peer outlives the single run, so this ends as the peak over all its successful runs.
    peer.peakGigabytes = std::max(peer.peakGigabytes, run.peakGigabytes);
    PeerRates best;
    for (const QJsonValue& value : QJsonDocument::fromJson(run.output).array()) {
        const QJsonObject result = value.toObject();
        const double rate = result.value(QStringLiteral("avg_ts")).toDouble();
        // Results that generated tokens count as decode speed, the others as prompt speed. Decode
        // rates of 9, 12 and 11 keep 12, and the best prompt rate may come from another thread
        // count. Output that is not a JSON array leaves both at 0.
        if (result.value(QStringLiteral("n_gen")).toInt() > 0)
            best.decode = std::max(best.decode, rate);
        else
            best.prompt = std::max(best.prompt, rate);
    }
    return best;
}

} // namespace ModelBench
