#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

// An SQLite VFS over the default one that remembers, for every file, what a power loss would leave
// of it: its contents at its last sync (or before it was first opened). While installed it is the
// default VFS. At the `snapshotAt`-th write or sync it takes that durable state of every file; the
// shared-memory index is left out, as a reboot loses it.
class PowerLossVfs {
public:
    explicit PowerLossVfs(int snapshotAt);
    ~PowerLossVfs();
    PowerLossVfs(const PowerLossVfs&) = delete;
    PowerLossVfs& operator=(const PowerLossVfs&) = delete;

    // The files as the snapshot found them after a power loss; absent ones are missing.
    const std::optional<QHash<QString, std::optional<QByteArray>>>& snapshot() const { return m_snapshot; }
    // Called when the snapshot is taken, before the write or sync that reached the count.
    void setOnSnapshot(std::function<void()> callback) { m_onSnapshot = std::move(callback); }

    // Writes the snapshot's files into `folder` under their names.
    bool restoreInto(const QString& folder) const;

    // What the VFS functions report.
    void operation();
    void opened(const QString& path);
    void synced(const QString& path, QByteArray contents);
    void deleted(const QString& path);

private:
    int m_snapshotAt;
    int m_operations = 0;
    QHash<QString, std::optional<QByteArray>> m_durable;
    std::optional<QHash<QString, std::optional<QByteArray>>> m_snapshot;
    std::function<void()> m_onSnapshot;
};
