#include "RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

namespace {

std::nullptr_t refuse(QString* whyNot, const QString& reason)
{
    if (whyNot)
        *whyNot = reason;
    return nullptr;
}

} // namespace

std::unique_ptr<QFile> open(const QString& path, Links links, QString* whyNot)
{
    // Non-blocking, so that opening a pipe returns at once and fstat can tell what it is; it
    // changes nothing for a regular file.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags);
    if (descriptor < 0)
        return refuse(whyNot, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return refuse(whyNot, QStringLiteral("not a regular file"));
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return refuse(whyNot, file->errorString());
    }
    return file;
}

std::optional<QByteArray> read(const QString& path, qint64 maxBytes, Links links, QString* whyNot)
{
    const std::unique_ptr<QFile> file = open(path, links, whyNot);
    if (!file)
        return std::nullopt;
    const qint64 size = file->size();
    if (size > maxBytes) {
        if (whyNot)
            *whyNot = QStringLiteral("%1 bytes, more than the limit of %2").arg(size).arg(maxBytes);
        return std::nullopt;
    }
    // Never more than the size it had when opened, should it grow meanwhile.
    QByteArray bytes = file->read(size);
    if (bytes.size() != size) {
        if (whyNot)
            *whyNot = QStringLiteral("not read whole: %1").arg(file->errorString());
        return std::nullopt;
    }
    return bytes;
}

} // namespace RegularFile
