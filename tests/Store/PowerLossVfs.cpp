/*
 * Puts a shim in front of SQLite's default VFS that passes file access on to the real files and
 * keeps a model of what a disk would hold if the power failed. m_now maps paths to files as the
 * process sees them, m_onDisk holds the names that would survive, and a File keeps its synced
 * contents apart from unsynced sectors and size. Writes, truncations, syncs and deletions first
 * call operation(), which takes the snapshot at the chosen count, and then update the model.
 * restoreInto writes that snapshot to a folder. The object must exist before databases are opened
 * and outlive their connections.
 */
#include "PowerLossVfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <sqlite3.h>

namespace {

// The shim's callbacks are plain functions and reach the model through this pointer, so only one
// PowerLossVfs can exist at a time.
PowerLossVfs* active = nullptr;
sqlite3_vfs* base = nullptr;
sqlite3_vfs shim {};

// SQLite allocates this as raw memory and sees only the header, which must therefore stay the
// first member. The default VFS's own file object lies directly behind it in the same block.
struct ShimFile {
    sqlite3_file header;
    sqlite3_file* real;
    // Null for a file without a name; its writes and syncs then leave the model alone.
    std::shared_ptr<PowerLossVfs::File> file;
    // As the unix VFS does for a log or journal it creates: the folder is synced with its first sync.
    bool syncsFolderOnFirstSync;
};

ShimFile* shimFileOf(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file); }
sqlite3_file* real(sqlite3_file* file) { return shimFileOf(file)->real; }

qint64 sizeOf(sqlite3_file* file)
{
    sqlite3_int64 size = 0;
    return file->pMethods->xFileSize(file, &size) == SQLITE_OK ? size : 0;
}

// Returns the bytes from from up to, but not including, to. The range is clipped at the end of the
// file, so a last sector may come back short, and a range beyond the end is empty.
QByteArray bytesOf(sqlite3_file* file, qint64 from, qint64 to)
{
    to = std::min(to, sizeOf(file));
    if (to <= from)
        return {};
    QByteArray bytes(qsizetype(to - from), '\0');
    file->pMethods->xRead(file, bytes.data(), int(bytes.size()), from);
    return bytes;
}

int shimClose(sqlite3_file* file)
{
    auto* shimFile = shimFileOf(file);
    const int result = shimFile->real->pMethods ? shimFile->real->pMethods->xClose(shimFile->real) : SQLITE_OK;
    // SQLite releases the block without running destructors, so the pointer built in shimOpen is
    // ended by hand. The File itself lives on while m_now or m_onDisk refers to it.
    shimFile->file.~shared_ptr();
    return result;
}
int shimRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int shimWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    // Called before the real write, so a power cut at this operation leaves the write out of the
    // snapshot.
    active->operation();
    const int result = real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
    if (result == SQLITE_OK && shimFileOf(f)->file && amount > 0) {
        // The write is widened to whole sectors, the unit that survives or is lost. Ten bytes
        // across the border of sectors 3 and 4 give first 3 and end 5, and both sectors are read
        // back from the real file with the new bytes in them.
        const qint64 first = offset / PowerLossVfs::sectorSize;
        const qint64 end = (offset + amount + PowerLossVfs::sectorSize - 1) / PowerLossVfs::sectorSize;
        active->wrote(*shimFileOf(f)->file, first,
            bytesOf(real(f), first * PowerLossVfs::sectorSize, end * PowerLossVfs::sectorSize), sizeOf(real(f)));
    }
    return result;
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    active->operation();
    const int result = real(f)->pMethods->xTruncate(real(f), size);
    if (result == SQLITE_OK && shimFileOf(f)->file)
        active->truncated(*shimFileOf(f)->file, size);
    return result;
}
// The model decides what a sync makes durable; the real disk need not wait for it.
int shimSync(sqlite3_file* f, int)
{
    active->operation();
    auto* shimFile = shimFileOf(f);
    if (shimFile->file) {
        active->synced(*shimFile->file, bytesOf(real(f), 0, sizeOf(real(f))), shimFile->syncsFolderOnFirstSync);
        shimFile->syncsFolderOnFirstSync = false;
    }
    return SQLITE_OK;
}
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int shimLock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int shimUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int shimCheckReservedLock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int shimFileControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int shimSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int shimDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
// The shared-memory calls are passed on without counting as operations or touching the model.
int shimShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out)
{
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); }
void shimShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int shimShmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }

// Version 2: no memory-mapped reads, so every read and write goes through the shim.
const sqlite3_io_methods shimMethods {
    2, shimClose, shimRead, shimWrite, shimTruncate, shimSync, shimFileSize, shimLock, shimUnlock,
    shimCheckReservedLock, shimFileControl, shimSectorSize, shimDeviceCharacteristics, shimShmMap, shimShmLock,
    shimShmBarrier, shimShmUnmap, nullptr, nullptr,
};

// Holds only when the file is opened with the create flag and is a log or journal. A new main
// database does not qualify; its name becomes durable when something else syncs the folder.
bool syncsFolderOnFirstSync(int flags)
{
    const int created = SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL;
    return (flags & SQLITE_OPEN_CREATE) && (flags & created);
}

int shimOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* shimFile = shimFileOf(file);
    shimFile->real = reinterpret_cast<sqlite3_file*>(shimFile + 1);
    // The memory is uninitialised, so the pointer has to be constructed in place before anything
    // is assigned to it.
    new (&shimFile->file) std::shared_ptr<PowerLossVfs::File>();
    shimFile->syncsFolderOnFirstSync = syncsFolderOnFirstSync(flags);
    // Asked before xOpen, which may create the file and would make the answer true.
    const bool existed = name && QFileInfo::exists(QString::fromUtf8(name));
    const int result = base->xOpen(base, name, shimFile->real, flags, outFlags);
    if (result != SQLITE_OK) {
        shimFile->file.~shared_ptr();
        // Null methods tell SQLite not to call xClose for this file, which is why the pointer is
        // already destroyed here.
        file->pMethods = nullptr;
        return result;
    }
    // Files without a name are temporary: nothing of them outlives the process anyway.
    if (name)
        shimFile->file = active->opened(QString::fromUtf8(name), existed);
    file->pMethods = &shimMethods;
    return result;
}

int shimDelete(sqlite3_vfs*, const char* name, int syncDirectory)
{
    active->operation();
    // The real deletion skips the folder sync; whether the name is durably gone is decided in the
    // model by syncDirectory.
    const int result = base->xDelete(base, name, 0);
    if (result == SQLITE_OK)
        active->deleted(QString::fromUtf8(name), syncDirectory);
    return result;
}
int shimAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return base->xAccess(base, name, flags, out); }
int shimFullPathname(sqlite3_vfs*, const char* name, int size, char* out) { return base->xFullPathname(base, name, size, out); }
int shimRandomness(sqlite3_vfs*, int size, char* out) { return base->xRandomness(base, size, out); }
int shimSleep(sqlite3_vfs*, int microseconds) { return base->xSleep(base, microseconds); }
int shimCurrentTime(sqlite3_vfs*, double* out) { return base->xCurrentTime(base, out); }
int shimGetLastError(sqlite3_vfs*, int size, char* out) { return base->xGetLastError(base, size, out); }
int shimCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return base->xCurrentTimeInt64(base, out); }

QString folderOf(const QString& path) { return QFileInfo(path).path(); }

} // namespace

PowerLossVfs::PowerLossVfs(int cutAt, quint32 seed)
    : m_cutAt(cutAt)
    , m_random(seed)
{
    Q_ASSERT(!active);
    active = this;
    // Looked up before the shim is registered as the default, since the lookup would otherwise
    // return the shim itself.
    base = sqlite3_vfs_find(nullptr);
    shim = sqlite3_vfs {};
    shim.iVersion = 2;
    // Room for both objects, matching the placement of the real file in shimOpen.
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
    // The 1 makes the shim the default, so databases opened without naming a VFS go through it.
    sqlite3_vfs_register(&shim, 1);
}

PowerLossVfs::~PowerLossVfs()
{
    // Connections must be closed by now: their files still point to the shim's methods, which use
    // active.
    sqlite3_vfs_unregister(&shim);
    sqlite3_vfs_register(base, 1);
    active = nullptr;
}

bool PowerLossVfs::powerLost() const
{
    QMutexLocker lock(&m_mutex);
    return m_afterLoss.has_value();
}

// Empty as long as the power has not been lost.
PowerLossVfs::Files PowerLossVfs::filesAfterLoss() const
{
    QMutexLocker lock(&m_mutex);
    return m_afterLoss.value_or(Files());
}

std::shared_ptr<PowerLossVfs::File> PowerLossVfs::opened(const QString& path, bool existed)
{
    QMutexLocker lock(&m_mutex);
    // Later opens of a path share one File, so writes through several connections meet in the same
    // model.
    if (const auto known = m_now.value(path))
        return known;
    auto file = std::make_shared<File>();
    file->path = path;
    QFile existing(path);
    if (existed && !m_onDisk.contains(path) && existing.open(QIODevice::ReadOnly)) {
        // A file made before the shim was installed is on the disk as it stands.
        file->durable = existing.readAll();
        m_onDisk.insert(path, file);
    }
    // A new file is entered here but not in m_onDisk: until its folder is synced its name is lost
    // with the power, even if its contents were synced.
    m_now.insert(path, file);
    return file;
}

void PowerLossVfs::operation()
{
    QMutexLocker lock(&m_mutex);
    // Both callbacks run with the mutex held. Taking this extra snapshot also draws from m_random,
    // so setting the callback changes what a given seed leaves on the disk.
    if (m_onEveryOperation)
        m_onEveryOperation(whatTheDiskHoldsNow());
    // With m_operations at 2 and m_cutAt at 3, this call takes the snapshot. SQLite carries on
    // afterwards, but the stored result no longer changes.
    if (++m_operations != m_cutAt)
        return;
    m_afterLoss = whatTheDiskHoldsNow();
    if (m_onPowerLoss)
        m_onPowerLoss();
}

void PowerLossVfs::wrote(File& file, qint64 firstSector, const QByteArray& sectors, qint64 size)
{
    QMutexLocker lock(&m_mutex);
    // Sectors are keyed by number, so a later write replaces an earlier unsynced one and only the
    // latest version can reach the disk.
    for (qint64 at = 0; at < sectors.size(); at += sectorSize)
        file.unsynced[firstSector + at / sectorSize] = sectors.mid(at, sectorSize);
    if (size != file.durable.size())
        file.unsyncedSize = size;
}

void PowerLossVfs::truncated(File& file, qint64 size)
{
    QMutexLocker lock(&m_mutex);
    // Sectors past the new end are dropped and the one across it is shortened. At a size of two
    // sectors and 100 bytes, sector 2 keeps 100 bytes and sector 3 goes.
    for (auto it = file.unsynced.begin(); it != file.unsynced.end();) {
        const qint64 start = it->first * sectorSize;
        if (start >= size) {
            it = file.unsynced.erase(it);
            continue;
        }
        it->second.truncate(qsizetype(std::min<qint64>(sectorSize, size - start)));
        ++it;
    }
    file.unsyncedSize = size;
}

void PowerLossVfs::synced(File& file, const QByteArray& contents, bool syncFolder)
{
    QMutexLocker lock(&m_mutex);
    file.durable = contents;
    file.unsynced.clear();
    file.unsyncedSize.reset();
    if (syncFolder)
        syncFolderLocked(file.path);
}

void PowerLossVfs::deleted(const QString& path, bool syncFolder)
{
    QMutexLocker lock(&m_mutex);
    // The name stays in m_onDisk until the folder is synced, so a deleted journal can be back
    // after the power loss.
    m_now.remove(path);
    if (syncFolder)
        syncFolderLocked(path);
}

// The caller must hold the mutex. The whole folder is brought up to date, not just path: names
// deleted since are dropped, and new or recreated files take their place with whatever contents
// they have synced so far.
void PowerLossVfs::syncFolderLocked(const QString& path)
{
    const QString folder = folderOf(path);
    for (auto it = m_onDisk.begin(); it != m_onDisk.end();) {
        if (folderOf(it.key()) == folder && !m_now.contains(it.key()))
            it = m_onDisk.erase(it);
        else
            ++it;
    }
    for (auto it = m_now.cbegin(); it != m_now.cend(); ++it) {
        if (folderOf(it.key()) == folder)
            m_onDisk.insert(it.key(), it.value());
    }
}

PowerLossVfs::Files PowerLossVfs::whatTheDiskHoldsNow()
{
    Files files;
    // A fixed order, so that one seed always draws the same choices.
    QStringList names = m_onDisk.keys();
    names.sort();
    for (const QString& name : std::as_const(names)) {
        // SQLite rebuilds the shared-memory index from the log, so it is left out. The key is the
        // bare file name, which lets restoreInto use another folder.
        if (!name.endsWith(QLatin1String("-shm")))
            files.insert(QFileInfo(name).fileName(), whatTheDiskHolds(*m_onDisk.value(name)));
    }
    return files;
}

// Starts from the synced contents and lets chance decide separately for the size and for each
// unsynced sector. Say two sectors are synced and sectors 2 and 3 were appended: if the size and
// sector 3 arrive but sector 2 does not, the file has four sectors with zeros in sector 2. If the
// size does not arrive, both are skipped as lying past the end.
QByteArray PowerLossVfs::whatTheDiskHolds(const File& file)
{
    const bool sizeReached = file.unsyncedSize && m_random.bounded(2) == 1;
    QByteArray bytes = file.durable;
    bytes.resize(qsizetype(sizeReached ? *file.unsyncedSize : file.durable.size()), '\0');
    for (const auto& [sector, contents] : file.unsynced) {
        const qint64 start = sector * sectorSize;
        if (m_random.bounded(2) == 0 || start >= bytes.size())
            continue;
        // Without the new size the file may end inside this sector, so the copy stops at its end.
        const qsizetype length = qsizetype(std::min<qint64>(contents.size(), bytes.size() - start));
        std::copy_n(contents.constData(), length, bytes.data() + start);
    }
    return bytes;
}

// Returns false if no power loss happened, the folder cannot be made or a file cannot be written
// in full; files written before a failure stay. Existing files of the same name are overwritten,
// others in the folder are left as they are.
bool PowerLossVfs::restoreInto(const QString& folder) const
{
    if (!powerLost() || !QDir().mkpath(folder))
        return false;
    const auto files = filesAfterLoss();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(QDir(folder).filePath(it.key()));
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}
