// The memory of the whole app with a full history of 10,000 entries of about 1 KB (or as many as
// the argument says; 0 gives the app's own share; --sources gives the entries source details from
// a few places): the app as it starts (tray, panels, watcher, store), then with the search index
// made by a query, then with the panels hidden. The store is filled by a child process first, so
// nothing of the filling counts. Run by hand under an X server, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build-bench/bench/bench_AppMemory [entries] [--sources]
#include "HistoryBench.h"
#include "App/QuorvelApp.h"
#include "History/ClipboardManager.h"
#include "Model/PanelEvents.h"
#include "Platform/Platform.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cstdio>
#include <cstring>
#include <malloc.h>

namespace {

// A line of /proc/self/status, such as "VmRSS", in MB.
double statusMegabytes(const char* key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(qsizetype(std::strlen(key)) + 1).trimmed().split(' ').front().toDouble() / 1024;
    }
    return -1;
}

void runEventsFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void report(const char* moment)
{
    std::printf("%-40s RSS %6.1f MB (peak %6.1f MB; target < 70 MB; load %s)\n", moment, statusMegabytes("VmRSS"),
                statusMegabytes("VmHWM"), qPrintable(HistoryBench::loadAverage()));
    const struct mallinfo2 heap = mallinfo2();
    std::printf("%-40s     heap and stacks %.1f MB (in use %.1f MB), mapped files %.1f MB\n", "",
                statusMegabytes("RssAnon"), double(heap.uordblks + heap.hblkhd) / (1024 * 1024),
                statusMegabytes("RssFile") + statusMegabytes("RssShmem"));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray sourcesOption("--sources");
    const bool withSources = argc > 1 && argv[argc - 1] == sourcesOption;
    if (argc >= 4 && QByteArray(argv[1]) == "--fill") {
        QCoreApplication app(argc, argv);
        HistoryBench::fillStore(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), withSources);
        return 0;
    }
    const QByteArray entries = argc > 1 && argv[1] != sourcesOption ? QByteArray(argv[1])
                                                                     : QByteArray::number(HistoryBench::historySize);
    QTemporaryDir xdg;
    for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
        qputenv(name, (xdg.path() + QLatin1Char('/') + QLatin1String(name)).toUtf8());
    const QString store = xdg.path() + "/XDG_DATA_HOME/Quorvel/default.store";
    QDir().mkpath(QFileInfo(store).absolutePath());
    QFile::setPermissions(QFileInfo(store).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QStringList fill { "--fill", store, QString::fromLatin1(entries) };
    if (withSources)
        fill << QString::fromLatin1(sourcesOption);
    if (QProcess::execute(QString::fromLocal8Bit(argv[0]), fill) != 0) {
        std::fprintf(stderr, "could not fill the store\n");
        return 1;
    }
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    {
        QuorvelApp app;
        runEventsFor(3000);
        std::printf("history: %zu entries%s\n", ClipboardManager::shared().history().size(),
                    withSources ? ", with sources" : "");
        report("started");
        QuorvelApp::sharedViewModel()->historySearch().setQuery(QStringLiteral("project plan"));
        runEventsFor(2000);
        Platform::utilityPool().waitForDone();
        runEventsFor(500);
        report("with the search index (query applied)");
        QuorvelApp::sharedViewModel()->historySearch().setQuery(QString());
        runEventsFor(500);
        report("query cleared");
        // How the app spends most of the day: in the tray, panels hidden.
        Q_EMIT PanelEvents::shared().hideMainWindowsRequested();
        runEventsFor(1000);
        report("panels hidden");
        // What of that is freed memory the allocator keeps rather than live data.
        malloc_trim(0);
        report("after giving freed memory back");
    }
    return 0;
}
