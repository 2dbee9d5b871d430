/*
 * Builds the English sentences about a model download from plain numbers, with sizes and free
 * space formatted for a locale. The question, the space check and the refusal share one figure,
 * the bytes still to fetch, so they agree on a partly finished download. Unknown values arrive as
 * empty optionals or a zero total, and the wording leaves them out.
 */
#include "LocalModelDownloadText.h"

#include "Model/AppSettings.h"

#include <QDir>
#include <algorithm>

namespace LocalModelDownloadText {

namespace {

// Never negative, even when the folder holds more than the model's stated size.
qint64 leftToDownload(qint64 modelBytes, qint64 bytesOnDisk) { return std::max<qint64>(modelBytes - bytesOnDisk, 0); }

QString folderText(const ModelStorage& storage, const QLocale& locale)
{
    const QString folder = QDir::toNativeSeparators(storage.folder);
    if (!storage.freeBytes)
        return folder;
    // Both values go into one arg call, so a "%1" inside a folder name is not taken for a
    // placeholder.
    return QStringLiteral("%1 (%2 free)").arg(folder, bytesText(*storage.freeBytes, locale));
}

} // namespace

QString modelName(const QString& modelId)
{
    const std::optional<AppSettings::LocalModelOption> option = AppSettings::localModelOption(modelId);
    return option ? AppSettings::displayName(*option) : modelId;
}

QString bytesText(qint64 bytes, const QLocale& locale) { return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat); }

std::optional<int> percent(const LocalModelDownloadProgressInfo& progress)
{
    // This also keeps the division below from dividing by zero.
    if (progress.totalBytes < 1)
        return std::nullopt;
    const qint64 done = std::clamp<qint64>(progress.completedBytes, 0, progress.totalBytes);
    // Rounds down, so 100 appears only when every byte is there: 812 MB of 1900 MB is 42.7 and
    // gives 42.
    return int(done * 100 / progress.totalBytes);
}

QString question(const QString& modelName, std::optional<qint64> modelBytes, qint64 bytesOnDisk, const ModelStorage& storage,
                 const QLocale& locale)
{
    QString text = QStringLiteral("Quorvel needs to download %1 before local AI can run. ").arg(modelName);
    if (!modelBytes)
        return text + QStringLiteral("The download goes to %1.").arg(folderText(storage, locale));
    // With 500 MB of 1.9 GB on disk, the text speaks of the remaining 1.4 GB.
    if (bytesOnDisk > 0 && bytesOnDisk < *modelBytes)
        return text + QStringLiteral("The rest of the download is %1 of %2 and goes to %3.")
                          .arg(bytesText(leftToDownload(*modelBytes, bytesOnDisk), locale), bytesText(*modelBytes, locale),
                               folderText(storage, locale));
    return text + QStringLiteral("The download is %1 and goes to %2.").arg(bytesText(*modelBytes, locale), folderText(storage, locale));
}

bool exceedsFreeSpace(std::optional<qint64> modelBytes, qint64 bytesOnDisk, const ModelStorage& storage)
{
    // An unknown model size or unknown free space does not count as exceeding, and a remainder
    // exactly as large as the free space still fits.
    return modelBytes && storage.freeBytes && leftToDownload(*modelBytes, bytesOnDisk) > *storage.freeBytes;
}

QString notEnoughSpaceTitle() { return QStringLiteral("Not Enough Disk Space"); }

QString notEnoughSpaceMessage(const QString& modelName, qint64 modelBytes, qint64 bytesOnDisk, const ModelStorage& storage,
                              const QLocale& locale)
{
    const qint64 needed = leftToDownload(modelBytes, bytesOnDisk);
    const qint64 free = storage.freeBytes.value_or(0);
    // Meant for when exceedsFreeSpace holds; otherwise the last figure would be zero or negative.
    // With 1.4 GB needed and 1.0 GB free, it asks for 400 MB more.
    return QStringLiteral("%1 needs %2 of free space in %3, but only %4 is free there. Free up at least %5 and try again.")
        .arg(modelName, bytesText(needed, locale), QDir::toNativeSeparators(storage.folder), bytesText(free, locale),
             bytesText(needed - free, locale));
}

QString downloadFailedTitle() { return QStringLiteral("Could Not Download Model"); }

QString progressLine(const LocalModelDownloadProgressInfo& progress, const QLocale& locale)
{
    const QString line = QStringLiteral("Downloading model: ");
    const std::optional<int> done = percent(progress);
    if (!done)
        return line + bytesText(progress.completedBytes, locale);
    // The first arg call fills the percent, the second the two sizes. The percent is clamped, but
    // the byte count is shown as reported.
    return line + QStringLiteral("%1% (%2 of %3)").arg(*done).arg(bytesText(progress.completedBytes, locale), bytesText(progress.totalBytes, locale));
}

QString readyTitle() { return QStringLiteral("Model downloaded"); }

QString readyBody(const QString& modelName) { return QStringLiteral("%1 is ready to use.").arg(modelName); }

QString failedTitle() { return QStringLiteral("Model download failed"); }

} // namespace LocalModelDownloadText
