/*
 * Turns download figures and model ids into the strings shown while a model downloads or loads.
 * downloadStatsLines decides which figures earn a line and hands them to downloadedBytesText,
 * downloadSpeedText and formatETA; percentText stands apart and takes its share from
 * LocalModelDownloadText. Sizes follow the caller's locale, while the remaining time goes through
 * cFormat and does not. Nothing is kept between calls.
 */
#include "ModelActivityText.h"

#include "Workflow/LocalModelDownloadText.h"

#include <cstdio>

namespace ModelActivityText {

namespace {

using LocalModelDownloadText::bytesText;
using LocalModelDownloadText::modelName;

// printf-style formatting without a locale: plain digits, no grouping.
template <typename... Arguments>
QString cFormat(const char* format, Arguments... arguments)
{
    // Room for 63 characters and the terminator; snprintf cuts a longer text instead of
    // overrunning the buffer.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, arguments...);
    return QString::fromLatin1(buffer);
}

} // namespace

QString downloadingTitle() { return QStringLiteral("Downloading model\u2026"); }

QString loadingTitle() { return QStringLiteral("Loading model\u2026"); }

QString localModelDisplayLine(const QString& textModelId, const QString& imageModelId)
{
    if (textModelId == imageModelId)
        return modelName(textModelId);
    return QStringLiteral("Text: ") + modelName(textModelId) + QStringLiteral("  \u00B7  Image: ") + modelName(imageModelId);
}

QStringList downloadStatsLines(const LocalModelDownloadProgressInfo& progress, const QLocale& locale)
{
    QStringList lines;
    // A known total is enough, so a download with 0 completed bytes already gets this line.
    if (progress.completedBytes > 0 || progress.totalBytes > 0)
        lines << QStringLiteral("Downloaded: ") + downloadedBytesText(progress.completedBytes, progress.totalBytes, locale);
    if (progress.bytesPerSecond && *progress.bytesPerSecond > 0)
        lines << QStringLiteral("Speed: ") + downloadSpeedText(*progress.bytesPerSecond, locale);
    if (progress.estimatedSecondsRemaining && *progress.estimatedSecondsRemaining > 0)
        lines << QStringLiteral("ETA: ") + formatETA(*progress.estimatedSecondsRemaining);
    return lines;
}

QString downloadedBytesText(qint64 completed, qint64 total, const QLocale& locale)
{
    if (total < 1)
        return bytesText(completed, locale);
    return bytesText(completed, locale) + QStringLiteral(" / ") + bytesText(total, locale);
}

QString downloadSpeedText(double bytesPerSecond, const QLocale& locale)
{
    return bytesText(qint64(bytesPerSecond), locale) + QStringLiteral("/s");
}

QString percentText(const LocalModelDownloadProgressInfo& progress)
{
    const std::optional<int> done = LocalModelDownloadText::percent(progress);
    return done ? QStringLiteral("%1%").arg(*done) : QString();
}

QString formatETA(double seconds)
{
    if (seconds < 60)
        return cFormat("%.0f s left", seconds);
    // Fractions are dropped from here on: 61.9 becomes 61, shown as "1:01 left".
    const qint64 whole = qint64(seconds);
    if (seconds < 3600) {
        const int minutes = int(whole / 60);
        const int rest = int(whole % 60);
        return rest != 0 ? cFormat("%d:%02d left", minutes, rest) : cFormat("%d min left", minutes);
    }
    // Left-over seconds are dropped: 3725 gives 1 hour and 125 / 60 = 2 minutes, "1 hr 2 min
    // left", and 3659 gives just "1 hr left".
    const qint64 hours = whole / 3600;
    const qint64 minutes = (whole % 3600) / 60;
    return minutes == 0 ? cFormat("%lld hr left", (long long)hours) : cFormat("%lld hr %lld min left", (long long)hours, (long long)minutes);
}

} // namespace ModelActivityText
