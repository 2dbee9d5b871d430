/*
 * Builds a repeatable clipboard history for benchmarks and reads the machine's load. The store
 * filler draws texts from one generator with a fixed seed, derives source details and timestamps
 * from the entry's index, and saves once after the last insert.
 */
#include "HistoryBench.h"

#include "Model/AppModelStore.h"
#include "Model/ClipboardItemModel.h"
#include "Platform/Clock.h"
#include "Platform/Platform.h"
#include "Store/ModelContainer.h"
#include "Store/ModelContext.h"

#include <QFile>
#include <QStringList>

namespace HistoryBench {

// The leading number keeps texts distinct even if the same words are drawn. The loop stops at the
// first word that reaches 1000 characters, so with words of at most 8 letters the size ends
// between 1000 and 1008.
QString entryText(std::mt19937& random, int n)
{
    static const QStringList words = QStringLiteral("project plan meeting notes draft review budget invoice customer "
        "server deploy release version build test error warning function return value address phone email "
        "Monday March quarter sales design layout colour font window panel button copy paste history search")
                                        .split(QLatin1Char(' '));
    QString text = QStringLiteral("Entry %1:").arg(n);
    while (text.size() < 1000)
        text += QLatin1Char(' ') + words[qsizetype(random() % std::size_t(words.size()))];
    return text;
}

namespace {

// One of six applications and twenty windows each, runs of a few copies from one place.
ClipboardSourceContext sourceContext(int n)
{
    static const QStringList apps = { QStringLiteral("Text Editor"), QStringLiteral("Firefox"), QStringLiteral("Terminal"),
                                      QStringLiteral("Mail"), QStringLiteral("Office Writer"), QStringLiteral("Chat") };
    // Entry 37 gives 37 / 5 = 7 and 7 % 6 = 1, Firefox, with draft 37 / 30 = 1 in its title.
    const QString& app = apps[(n / 5) % apps.size()];
    ClipboardSourceContext context;
    context.appName = app;
    context.bundleIdentifier = QStringLiteral("org.example.%1.desktop").arg(QString(app).remove(QLatin1Char(' ')));
    context.bundlePath = QStringLiteral("/usr/bin/%1").arg(app.toLower().remove(QLatin1Char(' ')));
    context.windowTitle = QStringLiteral("Project plan, draft %1 — %2").arg((n / 30) % 20).arg(app);
    context.elementRole = QStringLiteral("text");
    context.pasteboardTypes = { QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/html") };
    return context;
}

} // namespace

void fillStore(const QString& path, int count, bool withSources)
{
    auto container = ModelContainer::openFile(AppModelStore::schema(), path);
    ModelContext context(container);
    std::mt19937 random(7);
    // Starting a day back keeps the one-second steps in the past: 10000 entries span under three
    // hours.
    const TimePoint start = Platform::clock().now() - std::chrono::hours(24);
    for (int n = 0; n < count; ++n)
        context.insert(std::make_shared<ClipboardItemModel>(ClipboardItem(entryText(random, n)),
                                                            withSources ? std::optional(sourceContext(n)) : std::nullopt,
                                                            start + std::chrono::seconds(n)));
    context.save();
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    // Keeps the first three fields, the averages; empty when the file cannot be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

} // namespace HistoryBench
