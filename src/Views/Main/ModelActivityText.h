#pragma once

#include "Workflow/LocalModelDownloadProgressInfo.h"

#include <QLocale>
#include <QStringList>

// The texts of the model download and loading panels; pure functions.
namespace ModelActivityText {

QString downloadingTitle();
QString loadingTitle();
// The chosen models: one name when text and image use the same model, else both, the built-in
// model by its display name and any other by its id.
QString localModelDisplayLine(const QString& textModelId, const QString& imageModelId);
// "Downloaded: …", "Speed: …" and "ETA: …", each only when its figure is known and above zero.
QStringList downloadStatsLines(const LocalModelDownloadProgressInfo& progress, const QLocale& locale);
// Sizes in decimal units of the locale ("1.5 MB"); the completed bytes alone while the total is unknown.
QString downloadedBytesText(qint64 completed, qint64 total, const QLocale& locale);
QString downloadSpeedText(double bytesPerSecond, const QLocale& locale);
// "42%" of a download with a known total; empty without one.
QString percentText(const LocalModelDownloadProgressInfo& progress);
// "59 s left", "1:01 left", "1 min left", "1 hr 1 min left"; ASCII digits whatever the locale.
QString formatETA(double seconds);

} // namespace ModelActivityText
