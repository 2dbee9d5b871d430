#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// An SQLite VFS over the default one that models what a power loss leaves of the files a store
// writes, as a disk with a volatile cache would:
// - a file's contents are durable once it is synced; what was written since may or may not have
//   reached the disk, each 512-byte sector on its own, in any order; so may a change of size
//   (a write past the end, a truncate);
// - a file's directory entry (its creation, its removal) is durable only once its folder is
//   synced. The default unix VFS syncs the folder when it deletes a file with the sync flag, and at
//   the first sync of a log or journal it created; the shim does the same;
// - the shared-memory index is lost, as a reboot loses it.
// Every write, sync, truncate and delete is an operation. Just before the `cutAt`-th the power
// goes: the files are taken as the disk would hold them, the random choices drawn from `seed`.
// While installed it is the default VFS. Thread-safe: a store's workers use it too.
class PowerLossVfs {
public:
    static constexpr qint64 sectorSize = 512;

    PowerLossVfs(int cutAt, quint32 seed);
    ~PowerLossVfs();
    PowerLossVfs(const PowerLossVfs&) = delete;
    PowerLossVfs& operator=(const PowerLossVfs&) = delete;

    bool powerLost() const;
    // Called when the power goes, before the operation that reached the count.
    void setOnPowerLoss(std::function<void()> callback) { m_onPowerLoss = std::move(callback); }
    // Called before every operation with what the disk would hold if the power went then (drawn
    // afresh each time), for checks that must hold at every moment. On the thread that writes.
    using Files = QHash<QString, QByteArray>;
    void setOnEveryOperation(std::function<void(const Files&)> callback) { m_onEveryOperation = std::move(callback); }
    // The files as the disk held them after the power loss, by file name.
    Files filesAfterLoss() const;
    // Writes them into `folder` under their names.
    bool restoreInto(const QString& folder) const;

    // What the VFS functions report. A file handle refers to the file it opened, whatever later
    // happens to its name.
    struct File;
    std::shared_ptr<File> opened(const QString& path, bool existed);
    void operation();
    // `sectors` holds the written sectors' bytes from `firstSector` on, as they now stand; `size` is
    // the file's size after the write.
    void wrote(File& file, qint64 firstSector, const QByteArray& sectors, qint64 size);
    void truncated(File& file, qint64 size);
    void synced(File& file, const QByteArray& contents, bool syncFolder);
    void deleted(const QString& path, bool syncFolder);

private:
    Files whatTheDiskHoldsNow();
    QByteArray whatTheDiskHolds(const File& file);
    void syncFolderLocked(const QString& path);

    mutable QMutex m_mutex;
    int m_cutAt;
    int m_operations = 0;
    QRandomGenerator m_random;
    // Each name's file now, and the file its durable directory entry names (null: none).
    QHash<QString, std::shared_ptr<File>> m_now;
    QHash<QString, std::shared_ptr<File>> m_onDisk;
    std::optional<Files> m_afterLoss;
    std::function<void()> m_onPowerLoss;
    std::function<void(const Files&)> m_onEveryOperation;
};

struct PowerLossVfs::File {
    QString path;
    QByteArray durable;
    // Sectors written since the last sync, as last written, and the size since then if it changed.
    std::map<qint64, QByteArray> unsynced;
    std::optional<qint64> unsyncedSize;
};
