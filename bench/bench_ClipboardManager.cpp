// Times one capture into a full history: text entries in a store file, each new capture saved,
// appended and followed by the trim of the oldest entry; and a capture equal to an old entry,
// which moves it to the top. Run at 1,000 and at 10,000 entries, so the two can be compared: a
// capture's cost should not grow with the history. Each capture runs on the GUI thread, so its
// time is also how long the GUI thread is blocked. Each size runs on a store file and on an
// in-memory store: the second leaves out the disk's flushes and shows the work of the code alone.
#include "History/ClipboardManager.h"
#include "Model/AppModelStore.h"
#include "Model/AppSettingsStore.h"
#include "InMemoryPasteboard.h"
#include "InMemoryUserDefaults.h"
#include "Store/ModelContainer.h"
#include "Platform/Platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int rounds = 200;

QString entryText(int n) { return QStringLiteral("Copied text number %1 with a few more words in it").arg(n); }

struct Timing {
    double median = 0;
    double worst = 0;
};

// Runs `capture` for each round and gives the median and worst milliseconds.
Timing time(const std::function<void(int)>& capture)
{
    std::vector<double> times;
    QElapsedTimer timer;
    for (int n = 0; n < rounds; ++n) {
        timer.start();
        capture(n);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return { times[times.size() / 2], times.back() };
}

void report(const char* label, int size, bool inMemory, const Timing& timing)
{
    std::printf("%-36s at %5d (%s): median %7.3f ms, worst %7.3f ms\n", label, size, inMemory ? "memory" : "file  ",
                timing.median, timing.worst);
}

// The median of a new capture into a full history of `size` entries.
double measure(int size, bool inMemory)
{
    QTemporaryDir folder;
    AppSettingsStore::shared().setMaxClipboardHistory(size);
    auto container = inMemory ? ModelContainer::openInMemory(AppModelStore::schema())
                              : ModelContainer::openFile(AppModelStore::schema(), QDir(folder.path()).filePath("default.store"));
    ClipboardManager manager(container, false);
    for (int n = 0; n < size; ++n)
        manager.addOrBump(ClipboardItem(entryText(n)), std::nullopt, false, false);

    const Timing added = time([&](int n) { manager.addOrBump(ClipboardItem(entryText(size + n)), std::nullopt, false, false); });
    report("new entry into a full history", size, inMemory, added);
    const Timing bumped = time([&](int n) { manager.addOrBump(ClipboardItem(entryText(size + n)), std::nullopt, false, false); });
    report("equal entry moved to the top", size, inMemory, bumped);

    QElapsedTimer timer;
    timer.start();
    ClipboardManager reloaded(container, false);
    std::printf("loading %zu entries: %.1f ms\n", reloaded.history().size(), double(timer.nsecsElapsed()) / 1e6);
    return added.median;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("XDG_DATA_HOME", folder.path().toUtf8());
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    Platform::setPasteboard(std::make_unique<InMemoryPasteboard>());

    for (const bool inMemory : { false, true }) {
        const double small = measure(1000, inMemory);
        const double full = measure(10000, inMemory);
        std::printf("a capture at 10,000 entries takes %.2f× one at 1,000 (%s store)\n", full / small,
                    inMemory ? "in-memory" : "file");
    }
    return 0;
}
