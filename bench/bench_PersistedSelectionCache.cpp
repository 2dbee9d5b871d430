// Times the persisted result cache at its limits: encoding a full cache (500 selections of 20
// versions of 2,000 characters) as each save does, decoding it as the launch does, and the key
// of a selection of 50 entries, computed on every lookup and store.
#include "Platform/Platform.h"
#include "Workflow/PersistedSelectionCache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

constexpr int rounds = 20;

void report(const char* label, qint64 nanoseconds, int count)
{
    std::printf("%-44s %9.3f ms\n", label, double(nanoseconds) / count / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PersistedSelectionCache cache;
    const QString version(2000, QLatin1Char('x'));
    for (int entry = 0; entry < PersistedSelectionCache::maxEntries; ++entry) {
        PersistedSelectionContent content;
        for (int v = 0; v < PersistedSelectionCache::maxVersions; ++v)
            content.history << version + QString::number(v);
        content.prompt = QStringLiteral("Make it shorter");
        content.itemFingerprints = std::vector<ClipboardItemFingerprint> { { "text", QString::number(entry), std::nullopt } };
        cache.store(PersistedSelectionCache::key({ ClipboardItem(QString::number(entry)) }), content);
    }

    QElapsedTimer timer;
    timer.start();
    QByteArray data;
    for (int n = 0; n < rounds; ++n) {
        cache.sanitize();
        data = cache.encode();
    }
    report("saving a full cache (sanitise and encode)", timer.nsecsElapsed(), rounds);
    std::printf("%-44s %9.1f MB\n", "its size", double(data.size()) / 1e6);

    timer.restart();
    for (int n = 0; n < rounds; ++n)
        PersistedSelectionCache::decode(data);
    report("loading it (decode and sanitise)", timer.nsecsElapsed(), rounds);

    std::vector<ClipboardItem> selection;
    for (int n = 0; n < 50; ++n)
        selection.emplace_back(QStringLiteral("Selected entry number %1 with some text of its own").arg(n));
    timer.restart();
    constexpr int keyRounds = 1000;
    for (int n = 0; n < keyRounds; ++n)
        PersistedSelectionCache::key(selection);
    report("the key of 50 entries", timer.nsecsElapsed(), keyRounds);
    return cache.entries().size() == std::size_t(PersistedSelectionCache::maxEntries) ? 0 : 1;
}
