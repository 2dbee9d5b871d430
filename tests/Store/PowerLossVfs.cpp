#include "PowerLossVfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

PowerLossVfs* active = nullptr;
sqlite3_vfs* base = nullptr;
sqlite3_vfs shim {};

struct ShimFile {
    sqlite3_file header;
    sqlite3_file* real;
    QString path;
};

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }

QByteArray contentsOf(sqlite3_file* file)
{
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return {};
    QByteArray bytes(qsizetype(size), '\0');
    if (size > 0 && file->pMethods->xRead(file, bytes.data(), int(size), 0) != SQLITE_OK)
        return {};
    return bytes;
}

int shimClose(sqlite3_file* file)
{
    auto* shimFile = reinterpret_cast<ShimFile*>(file);
    const int result = shimFile->real->pMethods ? shimFile->real->pMethods->xClose(shimFile->real) : SQLITE_OK;
    shimFile->path.~QString();
    return result;
}
int shimRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int shimWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    active->operation();
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int shimSync(sqlite3_file* f, int flags)
{
    active->operation();
    const int result = real(f)->pMethods->xSync(real(f), flags);
    if (result == SQLITE_OK)
        active->synced(reinterpret_cast<ShimFile*>(f)->path, contentsOf(real(f)));
    return result;
}
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int shimLock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int shimUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int shimCheckReservedLock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int shimFileControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int shimSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int shimDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int shimShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out)
{
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); }
void shimShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int shimShmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }

const sqlite3_io_methods shimMethods {
    2, shimClose, shimRead, shimWrite, shimTruncate, shimSync, shimFileSize, shimLock, shimUnlock,
    shimCheckReservedLock, shimFileControl, shimSectorSize, shimDeviceCharacteristics, shimShmMap, shimShmLock,
    shimShmBarrier, shimShmUnmap, nullptr, nullptr,
};

int shimOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* shimFile = reinterpret_cast<ShimFile*>(file);
    shimFile->real = reinterpret_cast<sqlite3_file*>(shimFile + 1);
    new (&shimFile->path) QString(name ? QString::fromUtf8(name) : QString());
    if (name)
        active->opened(shimFile->path);
    const int result = base->xOpen(base, name, shimFile->real, flags, outFlags);
    file->pMethods = result == SQLITE_OK ? &shimMethods : nullptr;
    if (result != SQLITE_OK)
        shimFile->path.~QString();
    return result;
}

int shimDelete(sqlite3_vfs*, const char* name, int syncDirectory)
{
    active->deleted(QString::fromUtf8(name));
    return base->xDelete(base, name, syncDirectory);
}
int shimAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return base->xAccess(base, name, flags, out); }
int shimFullPathname(sqlite3_vfs*, const char* name, int size, char* out) { return base->xFullPathname(base, name, size, out); }
int shimRandomness(sqlite3_vfs*, int size, char* out) { return base->xRandomness(base, size, out); }
int shimSleep(sqlite3_vfs*, int microseconds) { return base->xSleep(base, microseconds); }
int shimCurrentTime(sqlite3_vfs*, double* out) { return base->xCurrentTime(base, out); }
int shimGetLastError(sqlite3_vfs*, int size, char* out) { return base->xGetLastError(base, size, out); }
int shimCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return base->xCurrentTimeInt64(base, out); }

} // namespace

PowerLossVfs::PowerLossVfs(int snapshotAt)
    : m_snapshotAt(snapshotAt)
{
    Q_ASSERT(!active);
    active = this;
    base = sqlite3_vfs_find(nullptr);
    shim = sqlite3_vfs {};
    shim.iVersion = 2;
    shim.szOsFile = int(sizeof(ShimFile)) + base->szOsFile;
    shim.mxPathname = base->mxPathname;
    shim.zName = "powerloss";
    shim.xOpen = shimOpen;
    shim.xDelete = shimDelete;
    shim.xAccess = shimAccess;
    shim.xFullPathname = shimFullPathname;
    shim.xRandomness = shimRandomness;
    shim.xSleep = shimSleep;
    shim.xCurrentTime = shimCurrentTime;
    shim.xGetLastError = shimGetLastError;
    shim.xCurrentTimeInt64 = shimCurrentTimeInt64;
    sqlite3_vfs_register(&shim, 1);
}

PowerLossVfs::~PowerLossVfs()
{
    sqlite3_vfs_unregister(&shim);
    sqlite3_vfs_register(base, 1);
    active = nullptr;
}

void PowerLossVfs::operation()
{
    if (++m_operations != m_snapshotAt)
        return;
    QHash<QString, std::optional<QByteArray>> files;
    for (auto it = m_durable.cbegin(); it != m_durable.cend(); ++it) {
        if (!it.key().endsWith(QLatin1String("-shm")))
            files.insert(it.key(), it.value());
    }
    m_snapshot = std::move(files);
    if (m_onSnapshot)
        m_onSnapshot();
}

void PowerLossVfs::opened(const QString& path)
{
    if (m_durable.contains(path))
        return;
    QFile file(path);
    m_durable.insert(path, file.open(QIODevice::ReadOnly) ? std::optional(file.readAll()) : std::nullopt);
}

void PowerLossVfs::synced(const QString& path, QByteArray contents) { m_durable.insert(path, std::move(contents)); }

void PowerLossVfs::deleted(const QString& path) { m_durable.insert(path, std::nullopt); }

bool PowerLossVfs::restoreInto(const QString& folder) const
{
    if (!m_snapshot || !QDir().mkpath(folder))
        return false;
    for (auto it = m_snapshot->cbegin(); it != m_snapshot->cend(); ++it) {
        if (!it.value())
            continue;
        QFile file(QDir(folder).filePath(QFileInfo(it.key()).fileName()));
        if (!file.open(QIODevice::WriteOnly) || file.write(*it.value()) != it.value()->size())
            return false;
    }
    return true;
}
