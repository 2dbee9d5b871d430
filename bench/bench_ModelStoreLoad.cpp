// Loading a full clipboard history from the model store at start-up: 10,000 text records of 1 KB
// each with a note and source details. A child process writes the store first, so the figures of the
// load (open with its integrity check, the records read one at a time with their repair, as the
// history loads them, and a save with nothing to write) are not mixed with the writing. Then one
// record is deleted and saved, which rewrites the store and empties its log. Last, the history
// itself on that full store: copies into it at a user's pace (each trims the oldest entry), and
// deletes of single entries, each timed on the GUI thread while the store erases on its worker.
// Run by hand: `make bench`, then build-bench/bench/bench_ModelStoreLoad [records].

#include "History/ClipboardManager.h"
#include "InMemoryPasteboard.h"
#include "InMemoryUserDefaults.h"
#include "Model/AppModelStore.h"
#include "Model/AppSettingsStore.h"
#include "Platform/Platform.h"
#include "Store/ModelContainer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long peakResidentKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long residentKiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::shared_ptr<ClipboardItemModel> record(int index, TimePoint start)
{
    auto item = std::make_shared<ClipboardItemModel>();
    item->id = QUuid::createUuid();
    item->date = start + std::chrono::seconds(index);
    item->type = QStringLiteral("text");
    const QString line = QStringLiteral("Entry %1: the quick brown fox jumps over the lazy dog. ").arg(index);
    item->textContent = line.repeated(1024 / line.size() + 1).left(1024);
    if (index % 10 == 0)
        item->noteText = QStringLiteral("note %1").arg(index);
    item->sourceAppName = QStringLiteral("Text Editor");
    item->sourceBundleIdentifier = QStringLiteral("org.gnome.TextEditor.desktop");
    item->sourceWindowTitle = QStringLiteral("Document %1 - Text Editor").arg(index % 50);
    item->sourcePasteboardTypes = QStringList { QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/html") };
    return item;
}

int prepare(const QString& folder, int count)
{
    ModelStoreLoader loader(AppModelStore::schema(), folder);
    ModelContext context(loader.makeContainer());
    const TimePoint start = Clock::referenceDate() + std::chrono::hours(24 * 365 * 25);
    for (int i = 0; i < count; ++i)
        context.insert(record(i, start));
    QElapsedTimer timer;
    timer.start();
    context.save();
    std::printf("write: %d records saved in one transaction in %.1f ms\n", count, timer.nsecsElapsed() / 1e6);
    return 0;
}

double milliseconds(QElapsedTimer& timer)
{
    const double elapsed = timer.nsecsElapsed() / 1e6;
    timer.restart();
    return elapsed;
}

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void printTimes(const char* label, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%-58s median %6.1f ms, worst %6.1f ms over %zu\n", label, times[times.size() / 2], times.back(),
                times.size());
}

// The history on the full store, as the app drives it: the GUI thread's time of each copy into the
// full history and of each delete, with pauses between them in which the store's worker erases.
void measureHistory(const std::shared_ptr<ModelContainer>& container, int count)
{
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    Platform::setPasteboard(std::make_unique<InMemoryPasteboard>());
    AppSettingsStore::shared().setMaxClipboardHistory(count);
    ClipboardManager manager(container, false);
    std::mt19937 random(3);
    std::vector<double> copies;
    QElapsedTimer timer;
    for (int n = 0; n < 40; ++n) {
        const QString text = QStringLiteral("Copy %1: ").arg(n) + QString(QStringLiteral("words ")).repeated(170);
        timer.start();
        manager.addOrBump(ClipboardItem(text), std::nullopt, false, false);
        copies.push_back(milliseconds(timer));
        settle(300 + int(random() % 900));
    }
    printTimes("copy into the full history (trims the oldest), GUI thread", copies);
    std::vector<double> deletes;
    for (int n = 0; n < 10; ++n) {
        timer.start();
        manager.removeItem(int(random() % manager.history().size()));
        deletes.push_back(milliseconds(timer));
        settle(300 + int(random() % 900));
    }
    printTimes("delete of one entry by the user, GUI thread", deletes);
    timer.start();
    container->waitForLogTruncation();
    std::printf("erasure still owed at the end, run and waited for: %.1f ms\n", milliseconds(timer));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--prepare") == 0)
        return prepare(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());

    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Quorvel"));
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--prepare"), folder, QString::number(count) });
    if (!writer.waitForFinished(-1) || writer.exitCode() != 0)
        return 1;
    std::printf("store file: %.1f MB\n", QFileInfo(folder + QStringLiteral("/default.store")).size() / 1e6);

    const long residentBefore = residentKiB();
    QElapsedTimer timer;
    timer.start();
    ModelStoreLoader loader(AppModelStore::schema(), folder);
    auto container = loader.makeContainer();
    const double open = milliseconds(timer);
    ModelContext context(container);
    std::size_t loaded = 0;
    int changed = 0;
    std::shared_ptr<ClipboardItemModel> first;
    context.fetchEach(FetchDescriptor<ClipboardItemModel>(), [&](const std::shared_ptr<ClipboardItemModel>& item) {
        if (!first)
            first = item;
        ++loaded;
        changed += item->sanitize() ? 1 : 0;
    });
    const double read = milliseconds(timer);
    context.save();
    const double save = milliseconds(timer);
    context.remove(first);
    context.save();
    const double erase = milliseconds(timer);

    std::printf("load of %zu records (%d repaired): open %.1f ms, read one at a time with the repair %.1f ms, "
                "save without changes %.1f ms, total %.1f ms\n",
                loaded, changed, open, read, save, open + read + save);
    std::printf("delete of one record, the store rewritten and its log emptied: %.1f ms\n", erase);
    std::printf("memory: resident %.1f MB before, %.1f MB after, peak %.1f MB\n", residentBefore / 1024.0,
                residentKiB() / 1024.0, peakResidentKiB() / 1024.0);
    measureHistory(container, count - 1);
    return loader.outcome() == ModelStoreLoader::Outcome::Opened ? 0 : 1;
}
