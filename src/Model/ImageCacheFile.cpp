#include "ImageCacheFile.h"

#include "ClipboardImage.h"

#include "Platform/Logging.h"
#include "Platform/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <sys/stat.h>

namespace ImageCacheFile {

namespace {

// One line for each path: a record's image is asked for at every paint.
void logRefusal(const QString& path, const QString& why)
{
    static QMutex mutex;
    static QSet<QString> logged;
    const QMutexLocker locker(&mutex);
    if (logged.contains(path))
        return;
    logged.insert(path);
    qCWarning(lcModel).noquote() << QStringLiteral("An image of the history is treated as missing: its file %1 cannot be used (%2).")
                                        .arg(path, why);
}

// Why the path does not name a file of the cache, from its metadata; none when it does. `exists`
// tells a missing file from the others.
std::optional<QString> refusal(const QString& path, bool& exists)
{
    struct stat status {};
    exists = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    if (!exists)
        return QStringLiteral("missing");
    if (!isInCache(path))
        return QStringLiteral("not in the image cache");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("not a regular file");
    if (status.st_size > maxBytes)
        return QStringLiteral("%1 bytes, more than the limit of %2").arg(qint64(status.st_size)).arg(maxBytes);
    return std::nullopt;
}

} // namespace

bool isInCache(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return false;
    const QString folder = QFileInfo(QDir::cleanPath(path)).absolutePath();
    const QString cache = QFileInfo(ClipboardImage::imageCacheDirectory().toLocalFile()).canonicalFilePath();
    return !cache.isEmpty() && QFileInfo(folder).canonicalFilePath() == cache;
}

bool isUsable(const QString& path)
{
    bool exists = false;
    const std::optional<QString> why = refusal(path, exists);
    if (why && exists)
        logRefusal(path, *why);
    return !why;
}

std::optional<QByteArray> read(const QString& path)
{
    if (!isUsable(path))
        return std::nullopt;
    // Checked again as it opens: the file may have been replaced since.
    QString why;
    auto bytes = RegularFile::read(path, maxBytes, RegularFile::Links::refuse, &why);
    if (!bytes)
        logRefusal(path, why);
    return bytes;
}

std::optional<QImage> decode(const QString& path)
{
    const std::optional<QByteArray> bytes = read(path);
    return bytes ? ImageCodec::decode(*bytes) : std::nullopt;
}

} // namespace ImageCacheFile
