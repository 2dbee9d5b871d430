#pragma once

#include "HubFile.h"

#include <QList>
#include <QString>
#include <optional>

// The hub's listing a repository folder was last fetched to match: its revision and model files.
// Kept in the folder as ".cache/quorvel/snapshot.json". Files are moved into place only once their
// size and checksum are right, so a folder whose recorded files are all there is complete, and a
// folder with a record whose files are not is a download that has not ended.
struct SnapshotRecord {
    QString revision;
    QList<HubFile> files;

    static QString path(const QString& repository);
    // Absent when the folder has none, or one that cannot be read.
    static std::optional<SnapshotRecord> read(const QString& repository);
    // Makes the record's folder (private, up to `top`); false when the record could not be written.
    bool write(const QString& repository, const QString& top) const;
    static void remove(const QString& repository);

    // Every recorded file is in the folder with its recorded size.
    bool filesInPlace(const QString& repository) const;
    // The same files as the listing's, in any order.
    bool lists(QList<HubFile> listing) const;
};
