/*
 * Keeps the listing of a repository folder as a compact JSON file inside that folder, and compares
 * it with the files on disk or with another listing. entry() and file() are each other's inverse,
 * so a member added to one needs its counterpart in the other. A record that cannot be used reads
 * as absent, the same as having none.
 */
#include "SnapshotRecord.h"

#include "Platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace {

// Far above the record of the longest listing the hub client takes.
constexpr qint64 maxRecordBytes = 16 * 1024 * 1024;

// Absent for a missing or non-numeric member, which keeps an unknown size apart from a size of 0.
std::optional<qint64> integerMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? std::optional<qint64>(value.toInteger()) : std::nullopt;
}

QJsonObject entry(const HubFile& file)
{
    QJsonObject object { { QStringLiteral("path"), file.path }, { QStringLiteral("oid"), file.oid },
        { QStringLiteral("lfsSha256"), file.lfsSha256 } };
    if (file.size)
        object.insert(QStringLiteral("size"), *file.size);
    if (file.lfsSize)
        object.insert(QStringLiteral("lfsSize"), *file.lfsSize);
    return object;
}

HubFile file(const QJsonObject& entry)
{
    // Filled by position, so the order must follow the members of HubFile.
    return { entry.value(QStringLiteral("path")).toString(), integerMember(entry, QStringLiteral("size")),
        integerMember(entry, QStringLiteral("lfsSize")), entry.value(QStringLiteral("lfsSha256")).toString(),
        entry.value(QStringLiteral("oid")).toString() };
}

void sortByPath(QList<HubFile>& files)
{
    std::sort(files.begin(), files.end(), [](const HubFile& a, const HubFile& b) { return a.path < b.path; });
}

} // namespace

QString SnapshotRecord::path(const QString& repository) { return repository + QStringLiteral("/.cache/quorvel/snapshot.json"); }

std::optional<SnapshotRecord> SnapshotRecord::read(const QString& repository)
{
    QFile input(path(repository));
    if (!input.open(QIODevice::ReadOnly) || input.size() > maxRecordBytes)
        return std::nullopt;
    // Text that does not parse gives an empty object, which the type checks below turn into an
    // absent record.
    const QJsonObject object = QJsonDocument::fromJson(input.readAll()).object();
    const QJsonValue revision = object.value(QStringLiteral("revision"));
    const QJsonValue files = object.value(QStringLiteral("files"));
    if (!revision.isString() || !files.isArray())
        return std::nullopt;
    SnapshotRecord record { revision.toString(), {} };
    for (const QJsonValue& value : files.toArray()) {
        // One entry without a path discards the whole record: a shortened list could make an
        // incomplete folder look complete.
        if (!value.toObject().value(QStringLiteral("path")).isString())
            return std::nullopt;
        record.files.append(file(value.toObject()));
    }
    return record;
}

bool SnapshotRecord::write(const QString& repository, const QString& top) const
{
    const QString target = path(repository);
    if (!PrivateFiles::makeFolder(QFileInfo(target).path(), top))
        return false;
    QJsonArray entries;
    for (const HubFile& listed : files)
        entries.append(entry(listed));
    // Written to a temporary file that replaces the target on commit, so a failure leaves the
    // earlier record intact. A failed write also makes commit() return false, which is why the
    // result of write() is not checked.
    QSaveFile output(target);
    if (!output.open(QIODevice::WriteOnly))
        return false;
    output.write(QJsonDocument(QJsonObject { { QStringLiteral("revision"), revision }, { QStringLiteral("files"), entries } })
                     .toJson(QJsonDocument::Compact));
    if (!output.commit())
        return false;
    PrivateFiles::restrictPath(target);
    return true;
}

void SnapshotRecord::remove(const QString& repository) { QFile::remove(path(repository)); }

bool SnapshotRecord::filesInPlace(const QString& repository) const
{
    // True for a record that lists no files. A file whose size is unknown counts as not in place.
    return std::all_of(files.begin(), files.end(), [&](const HubFile& listed) {
        // Cleaning resolves ".." before the prefix test: in "/m", the path "../x" becomes "/x" and
        // fails. The repository path must itself be clean and without a trailing slash, or no file
        // matches.
        const QString target = QDir::cleanPath(repository + QLatin1Char('/') + listed.path);
        const QFileInfo info(target);
        const std::optional<qint64> size = listed.contentSize();
        return target.startsWith(repository + QLatin1Char('/')) && info.isFile() && size && info.size() == *size;
    });
}

bool SnapshotRecord::lists(QList<HubFile> listing) const
{
    // Sorted on copies, so the record keeps its own order.
    QList<HubFile> recorded = files;
    sortByPath(recorded);
    sortByPath(listing);
    return recorded == listing;
}
