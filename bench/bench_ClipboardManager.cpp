// Times one capture into a full history: 10,000 text entries in a store file, each new capture
// saved, appended and followed by the trim of the oldest entry; and a capture equal to an old
// entry, which moves it to the top.
#include "History/ClipboardManager.h"
#include "Model/AppModelStore.h"
#include "Model/AppSettingsStore.h"
#include "InMemoryPasteboard.h"
#include "InMemoryUserDefaults.h"
#include "Store/ModelContainer.h"
#include "Platform/Platform.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int historySize = 10000;
constexpr int rounds = 200;

QString entryText(int n) { return QStringLiteral("Copied text number %1 with a few more words in it").arg(n); }

void report(const char* label, qint64 nanoseconds)
{
    std::printf("%-40s %8.3f ms per capture\n", label, double(nanoseconds) / rounds / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("XDG_DATA_HOME", folder.path().toUtf8());
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    Platform::setPasteboard(std::make_unique<InMemoryPasteboard>());
    AppSettingsStore::shared().setMaxClipboardHistory(historySize);

    auto container = ModelContainer::openFile(AppModelStore::schema(), folder.filePath("default.store"));
    ClipboardManager manager(container, false);
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < historySize; ++n)
        manager.addOrBump(ClipboardItem(entryText(n)), std::nullopt, false, false);
    std::printf("filling %d entries: %.1f s\n", historySize, double(timer.elapsed()) / 1000);

    timer.restart();
    for (int n = 0; n < rounds; ++n)
        manager.addOrBump(ClipboardItem(entryText(historySize + n)), std::nullopt, false, false);
    report("new entry into a full history (trims one)", timer.nsecsElapsed());

    timer.restart();
    for (int n = 0; n < rounds; ++n)
        manager.addOrBump(ClipboardItem(entryText(historySize + n)), std::nullopt, false, false);
    report("equal entry moved to the top", timer.nsecsElapsed());

    timer.restart();
    ClipboardManager reloaded(container, false);
    std::printf("loading %zu entries: %.1f ms\n", reloaded.history().size(), double(timer.nsecsElapsed()) / 1e6);
    return manager.history().size() == std::size_t(historySize) ? 0 : 1;
}
