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

void fillStore(const QString& path, int count)
{
    auto container = ModelContainer::openFile(AppModelStore::schema(), path);
    ModelContext context(container);
    std::mt19937 random(7);
    const TimePoint start = Platform::clock().now() - std::chrono::hours(24);
    for (int n = 0; n < count; ++n)
        context.insert(std::make_shared<ClipboardItemModel>(ClipboardItem(entryText(random, n)), std::nullopt,
                                                            start + std::chrono::seconds(n)));
    context.save();
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

} // namespace HistoryBench
