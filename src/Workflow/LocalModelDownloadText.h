#pragma once

#include "LocalModelDownloadProgressInfo.h"
#include "AI/ModelStorage.h"

#include <QLocale>
#include <QString>
#include <optional>

// What the app says about the download of an on-device model: the question before it, the
// refusal when the disk cannot hold it, its progress in the tray and its end. Pure functions.
namespace LocalModelDownloadText {

// The built-in model by its display name, any other by its id.
QString modelName(const QString& modelId);
// Sizes in decimal units of the locale: "1.9 GB".
QString bytesText(qint64 bytes, const QLocale& locale = QLocale());
// Whole percent done; none while the total is unknown.
std::optional<int> percent(const LocalModelDownloadProgressInfo& progress);

// The question's text: the size still to download out of the whole (when the hub told it) and the
// folder with the space free there (when known).
QString question(const QString& modelName, std::optional<qint64> modelBytes, qint64 bytesOnDisk, const ModelStorage& storage,
                 const QLocale& locale = QLocale());
// Whether the disk cannot hold what is left to download.
bool exceedsFreeSpace(std::optional<qint64> modelBytes, qint64 bytesOnDisk, const ModelStorage& storage);
QString notEnoughSpaceTitle();
QString notEnoughSpaceMessage(const QString& modelName, qint64 modelBytes, qint64 bytesOnDisk, const ModelStorage& storage,
                              const QLocale& locale = QLocale());
QString downloadFailedTitle();

// One line for the tray and the model's row in Preferences: "Downloading model: 42% (812.0 MB of 1.9 GB)".
QString progressLine(const LocalModelDownloadProgressInfo& progress, const QLocale& locale = QLocale());
QString readyTitle();
QString readyBody(const QString& modelName);
QString failedTitle();

} // namespace LocalModelDownloadText
