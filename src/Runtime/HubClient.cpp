/*
 * Lists a model repository on the hub over HTTP and brings its model files into a local folder. A
 * snapshot first looks for a recorded listing whose files are in place; otherwise it fetches the
 * listing page by page, filters and checks it, records it, and hands the missing files to
 * HubFileDownload one after another. Failures travel as HubError, whose kind decides whether an
 * existing folder may serve without the hub. The object itself holds just the download base, so
 * what one call leaves for the next lies on disk.
 */
#include "HubClient.h"

#include "HubError.h"
#include "HubFileDownload.h"
#include "ModelFolder.h"
#include "OwnedReply.h"
#include "ReplySizeLimit.h"
#include "SnapshotRecord.h"
#include "Platform/Directories.h"
#include "Platform/Logging.h"
#include "Platform/PrivateFiles.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <memory>

namespace {

// How long the hub may stay silent about the listing of a folder that can be used without it.
constexpr std::chrono::seconds usableFolderTimeout { 5 };
// A model repository lists tens of files; these bound what a hostile listing can make us hold.
constexpr int maxListingPages = 100;
// Counted over all pages together, folders included, and checked before a page's entries are
// turned into HubFile values.
constexpr qsizetype maxListingEntries = 10000;

// The files a model needs: weights, configuration and tokenizer files, chat templates.
bool isModelFile(const QString& path)
{
    static const QStringList suffixes { QStringLiteral(".safetensors"), QStringLiteral(".json"),
        QStringLiteral(".jinja"), QStringLiteral(".txt") };
    // The match is case-sensitive and on the end of the path: "model.safetensors.index.json"
    // passes through ".json", "README.md" does not pass.
    return std::any_of(suffixes.begin(), suffixes.end(), [&](const QString& suffix) { return path.endsWith(suffix); });
}

bool isWeightsFile(const QString& path) { return path.endsWith(QLatin1String(".safetensors")); }

bool isSha256(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return hex.match(text).hasMatch();
}

// Splitting on "/" leaves an empty part for a leading, trailing or doubled slash, so "/a", "a/"
// and "a//b" are refused along with "a/../b".
bool isSafeRelativePath(const QString& path)
{
    if (path.isEmpty() || path.contains(QLatin1Char('\\')) || path.contains(QChar(0)))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
        return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
    });
}

QString encodedPath(const QString& path)
{
    // Encodes part by part because encoding the whole path would turn its slashes into %2F. "a
    // b/c#.json" becomes "a%20b/c%23.json", and a revision such as "refs/pr/1" keeps its form.
    QStringList parts = path.split(QLatin1Char('/'));
    for (QString& part : parts)
        part = QString::fromLatin1(QUrl::toPercentEncoding(part));
    return parts.join(QLatin1Char('/'));
}

QUrl hubUrl(const QString& encodedPathAndQuery)
{
    // The argument must start with "/" and be encoded already, since endpoint() has had its
    // trailing slashes removed and the two are simply joined.
    return QUrl(HubClient::endpoint().toString() + encodedPathAndQuery);
}

QNetworkRequest hubRequest(const QUrl& url, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    // Qt's transfer timeout limits the time without any data moving, not the length of the whole
    // transfer. It takes milliseconds, so 5 seconds arrive here as 5000.
    request.setTransferTimeout(int(timeout.count()));
    return request;
}

void throwOnFailure(const QNetworkReply& reply, const QString& what)
{
    // The status is looked at before the error because Qt also sets an error for HTTP 4xx and 5xx
    // answers. In the other order a 404 would count as a transport failure, and snapshot would
    // then accept an existing folder instead of reporting it. Without any answer the status is 0
    // and the second test decides.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        throw HubError(HubError::Kind::http, QStringLiteral("The model hub answered HTTP %1 for %2.").arg(status).arg(what), status);
    if (reply.error() != QNetworkReply::NoError)
        throw HubError(HubError::Kind::transport,
            QStringLiteral("Could not reach the model hub for %1: %2").arg(what, reply.errorString()));
}

void throwIfStopped(const std::shared_ptr<CancelHandle>& cancel, const QString& id)
{
    if (CancelHandle::isCancelled(cancel))
        throw HubError(HubError::Kind::stopped, QStringLiteral("The download of %1 was stopped.").arg(id));
}

std::optional<qint64> integerMember(const QJsonObject& object, const char* key)
{
    // A missing key or a value that is not a number gives an absent size, not 0, so that an
    // unknown size stays distinct from an empty file.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? std::optional<qint64>(value.toInteger()) : std::nullopt;
}

HubFile fileEntry(const QJsonObject& entry, const QString& path)
{
    HubFile file;
    file.path = path;
    file.size = integerMember(entry, "size");
    file.oid = entry.value(QStringLiteral("oid")).toString();
    // An entry without "lfs" yields an empty object here: lfsSize stays absent, lfsSha256 stays
    // empty, and contentSize() falls back to the plain size.
    const QJsonObject lfs = entry.value(QStringLiteral("lfs")).toObject();
    file.lfsSize = integerMember(lfs, "size");
    file.lfsSha256 = lfs.value(QStringLiteral("oid")).toString();
    return file;
}

// Appends the files of one page of the listing; `entries` counts every entry read so far.
void parseListing(const QByteArray& body, const QString& id, QList<HubFile>& files, qsizetype& entries)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isArray())
        throw HubError(HubError::Kind::content, QStringLiteral("The model hub sent an unreadable file list for %1.").arg(id));
    const QJsonArray array = document.array();
    entries += array.size();
    if (entries > maxListingEntries)
        throw HubError(HubError::Kind::content,
            QStringLiteral("The model hub's file list of %1 has more than %2 entries.").arg(id).arg(maxListingEntries));
    for (const QJsonValue& value : array) {
        const QJsonObject entry = value.toObject();
        const QString path = entry.value(QStringLiteral("path")).toString();
        // Runs before the type is looked at, so a folder with such a path, or an entry with no
        // path at all, also ends the listing with an error.
        if (!isSafeRelativePath(path))
            throw HubError(HubError::Kind::content,
                QStringLiteral("The model hub listed a file outside the repository %1: \"%2\".").arg(id, path));
        if (entry.value(QStringLiteral("type")).toString() == QLatin1String("file"))
            files.append(fileEntry(entry, path));
    }
}

// Every file to fetch needs a size to stop its download at, and weights a checksum.
void checkListedFile(const HubFile& file, const QString& id)
{
    // snapshot dereferences contentSize() without a test later on and relies on this check having
    // passed for every file it keeps.
    const std::optional<qint64> size = file.contentSize();
    if (!size || *size < 0)
        throw HubError(HubError::Kind::content, QStringLiteral("The model hub listed %1 of %2 without a size.").arg(file.path, id));
    if (isWeightsFile(file.path) && !isSha256(file.lfsSha256))
        throw HubError(HubError::Kind::content,
            QStringLiteral("The model hub listed %1 of %2 without a checksum.").arg(file.path, id));
}

// The "next" address of a paginated answer's Link header, or an invalid URL.
QUrl nextPage(const QNetworkReply& reply)
{
    // "[^,]*" keeps the match within one link of the header, as commas separate them. From the
    // header </list?cursor=2>; rel="next" it captures "/list?cursor=2".
    static const QRegularExpression next(QStringLiteral("<([^>]*)>\\s*;[^,]*rel=\"?next\"?"));
    const QRegularExpressionMatch match = next.match(QString::fromLatin1(reply.rawHeader("Link")));
    if (!match.hasMatch())
        return {};
    // Resolving against the reply's own address lets the header give a relative one.
    return reply.url().resolved(QUrl(match.captured(1)));
}

// The listing's next page must come from the server that gave this one.
bool isSameServer(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

// Unfinished files carry the version of their content so that a changed file starts over.
QString partialTag(const HubFile& file)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{6,128}$"));
    // The SHA-256 is preferred and the oid serves files that have none. Both the hex digits and
    // the fallback word are free of dots and slashes, which HubFileDownload needs: it counts the
    // dots in a name to tell which file a partial belongs to.
    for (const QString& candidate : { file.lfsSha256, file.oid }) {
        if (hex.match(candidate).hasMatch())
            return candidate.toLower();
    }
    return QStringLiteral("partial");
}

} // namespace

// The base is cleaned because snapshot compares a cleaned target path with a prefix built from it;
// a base such as "/a/../b" left as it is would make every target look as if it lay elsewhere.
HubClient::HubClient(QString downloadBase)
    : m_downloadBase(QDir::cleanPath(downloadBase))
{
}

HubClient HubClient::defaultClient() { return HubClient(Directories::appCacheFolder()); }

QUrl HubClient::endpoint()
{
    QString address = qEnvironmentVariable("HF_ENDPOINT").trimmed();
    if (address.isEmpty())
        address = QLatin1String(defaultEndpoint);
    // Paths are appended with their own leading slash, so "host/hub//" has to become "host/hub".
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return QUrl(address);
}

bool HubClient::isValidRepositoryId(const QString& id)
{
    // Exactly one slash is allowed and each part must begin with a letter or digit, so neither
    // part can be "." or "..". The id can therefore be used as two folder names and put into an
    // address without encoding.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*/[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return id.size() <= 200 && pattern.match(id).hasMatch();
}

QString HubClient::modelsDirectory() const { return m_downloadBase + QStringLiteral("/models"); }

std::optional<QString> HubClient::repositoryDirectory(const QString& id) const
{
    if (!isValidRepositoryId(id))
        return std::nullopt;
    return modelsDirectory() + QLatin1Char('/') + id;
}

QString HubClient::partialDirectory(const QString& repositoryDirectory)
{
    return repositoryDirectory + QStringLiteral("/.cache/quorvel/download");
}

QString HubClient::checkedRepositoryDirectory(const QString& id) const
{
    const std::optional<QString> directory = repositoryDirectory(id);
    if (!directory)
        throw HubError(HubError::Kind::content, QStringLiteral("\"%1\" is not a model repository id.").arg(id));
    return *directory;
}

QCoro::Task<QList<HubFile>> HubClient::listFiles(QString id, QString revision, std::shared_ptr<CancelHandle> cancel,
    std::chrono::milliseconds timeout) const
{
    // Called for its exception alone: an invalid id must be refused before it goes into the
    // address below.
    checkedRepositoryDirectory(id);
    QNetworkAccessManager network;
    QUrl url = hubUrl(QStringLiteral("/api/models/%1/tree/%2?recursive=true").arg(id, encodedPath(revision)));
    QList<HubFile> files;
    qsizetype entries = 0;
    QSet<QUrl> seen;
    while (url.isValid()) {
        // An address met twice means the pages run in a circle. The count catches listings whose
        // addresses keep changing: after 100 pages, a further one is refused.
        if (seen.contains(url) || seen.size() >= maxListingPages)
            throw HubError(HubError::Kind::content, QStringLiteral("The model hub's file list of %1 does not end.").arg(id));
        seen.insert(url);
        const OwnedReply reply(network.get(hubRequest(url, timeout)));
        const ReplySizeLimit* limit = new ReplySizeLimit(*reply, ReplySizeLimit::maxJsonAnswerBytes);
        {
            // The registration lives in a block of its own so that it ends right after the wait,
            // before the reply is read and destroyed.
            const CancelHandle::Registration abort = abortOnCancel(cancel, reply.get());
            // Resumes on a later turn: an abort emits finished from inside the reply, which must outlive it.
            co_await qCoro(reply.get()).waitForFinished();
        }
        // Asked first because a cancel aborts the reply, which leaves an error on it;
        // throwOnFailure would report the stop as an unreachable hub.
        throwIfStopped(cancel, id);
        if (limit->exceeded())
            throw HubError(HubError::Kind::content, QStringLiteral("The model hub's file list of %1 is larger than 16 MB.").arg(id));
        throwOnFailure(*reply, QStringLiteral("the file list of %1").arg(id));
        parseListing(reply->readAll(), id, files, entries);
        // Without a next link the address becomes invalid, which ends the loop.
        url = nextPage(*reply);
        if (url.isValid() && !isSameServer(url, reply->url()))
            throw HubError(HubError::Kind::content, QStringLiteral("The model hub's file list of %1 continues on another server.").arg(id));
    }
    co_return files;
}

std::optional<qint64> HubClient::totalSize(const QList<HubFile>& files)
{
    qint64 total = 0;
    for (const HubFile& file : files) {
        const std::optional<qint64> size = file.contentSize();
        // qAddOverflow returns true when the sum does not fit in a qint64, so a wrapped total is
        // never returned. An empty list gives 0.
        if (!size || *size < 0 || qAddOverflow(total, *size, &total))
            return std::nullopt;
    }
    return total;
}

void HubClient::noteListing(const QString& id, const QString& revision, QList<HubFile> files) const
{
    const std::optional<QString> repository = repositoryDirectory(id);
    if (!repository)
        return;
    // The record holds model files alone, so the listing needs the same filter; otherwise a README
    // in it would look like a change.
    files.removeIf([](const HubFile& file) { return !isModelFile(file.path); });
    // Removing the record does not touch the model's files. The next snapshot then finds no
    // record, judges the folder with ModelFolder::isComplete and asks the hub for the listing.
    const std::optional<SnapshotRecord> record = SnapshotRecord::read(*repository);
    // A download that has not ended lists the hub anyway when it goes on.
    if (record && record->revision == revision && record->filesInPlace(*repository) && !record->lists(files))
        SnapshotRecord::remove(*repository);
}

// Works in stages: return a folder whose record matches, else list, check everything listed,
// record it, then fetch file by file. The parameters are taken by value because the coroutine goes
// on using them after the caller's own copies may be gone.
QCoro::Task<QString> HubClient::snapshot(QString id, QString revision, ProgressHandler progress,
    ConfigurationCheck checkConfiguration, std::shared_ptr<CancelHandle> cancel) const
{
    // An empty std::function throws when called, so a check that does nothing stands in and the
    // calls below need no test.
    if (!checkConfiguration)
        checkConfiguration = [](const QString&) {};
    const QString repository = checkedRepositoryDirectory(id);
    const std::optional<SnapshotRecord> record = SnapshotRecord::read(repository);
    if (record && record->revision == revision && record->filesInPlace(repository)) {
        checkConfiguration(repository);
        co_return repository;
    }
    // Usable without the hub: the recorded files of another revision, or, without a record (a
    // folder fetched before records were kept, or found out of date), one that looks complete.
    const bool usable = record ? record->filesInPlace(repository) : ModelFolder::isComplete(repository);
    QList<HubFile> files;
    bool offline = false;
    try {
        // With a usable folder at hand the wait for a silent hub is cut from 60 seconds to 5.
        const std::chrono::milliseconds timeout = usable ? usableFolderTimeout : listingTimeout;
        files = co_await listFiles(id, revision, cancel, timeout);
    } catch (const HubError& error) {
        // Only an unreachable hub lets a usable folder stand in. An HTTP error, a bad listing or a
        // stop is passed on even when the folder is usable.
        if (error.kind() != HubError::Kind::transport || !usable) {
            qCWarning(lcRuntime) << "Model download failed:" << error.what();
            throw;
        }
        offline = true;
    }
    if (offline) {
        checkConfiguration(repository);
        co_return repository;
    }
    files.removeIf([](const HubFile& file) { return !isModelFile(file.path); });
    // The whole list is checked before the first transfer, so a bad last entry does not surface
    // after gigabytes have been fetched.
    for (const HubFile& file : std::as_const(files))
        checkListedFile(file, id);
    // Each size is known to be present and not negative by now, so an absent total means that the
    // sum overflowed.
    const std::optional<qint64> total = totalSize(files);
    if (!total)
        throw HubError(HubError::Kind::content, QStringLiteral("The model hub listed impossible sizes for %1.").arg(id));
    // Written before the files arrive, so a record alone does not mean a complete folder; readers
    // must also ask filesInPlace. A failed write is just logged, as the download does not depend
    // on it.
    if (!SnapshotRecord { revision, files }.write(repository, m_downloadBase))
        qCWarning(lcRuntime) << "Could not record the file list of" << id;
    // The configuration comes first, so a model that cannot run is refused before its weights.
    const QString configuration = QStringLiteral("config.json");
    // Stable, so the other files keep the hub's order: a.json, config.json, b.txt becomes
    // config.json, a.json, b.txt.
    std::stable_partition(files.begin(), files.end(), [&](const HubFile& file) { return file.path == configuration; });
    bool checked = false;
    const auto report = [&](qint64 completed) {
        if (progress)
            progress({ completed, *total });
    };

    QNetworkAccessManager network;
    qint64 finished = 0;
    report(finished);
    for (const HubFile& file : files) {
        throwIfStopped(cancel, id);
        // The first file that is not the configuration triggers the check, once. By then
        // "config.json" is in place if the hub listed it.
        if (!checked && file.path != configuration) {
            checked = true;
            checkConfiguration(repository);
        }
        // The slash at the end of the prefix matters: without it a sibling folder "org/model2"
        // would pass for "org/model".
        const QString target = QDir::cleanPath(repository + QLatin1Char('/') + file.path);
        if (!target.startsWith(repository + QLatin1Char('/')))
            throw HubError(HubError::Kind::content, QStringLiteral("\"%1\" lies outside the repository.").arg(file.path));
        const QFileInfo existing(target);
        const qint64 size = *file.contentSize();
        // isFile() is needed beside the size because QFileInfo gives a missing file the size 0,
        // which would match a listed empty file.
        if (!(existing.isFile() && existing.size() == size)) {
            const QString partial = partialDirectory(repository) + QLatin1Char('/') + file.path + QLatin1Char('.')
                + partialTag(file) + QStringLiteral(".incomplete");
            const QUrl url = hubUrl(QStringLiteral("/%1/resolve/%2/%3").arg(id, encodedPath(revision), encodedPath(file.path)));
            for (const QString& path : { target, partial }) {
                if (!PrivateFiles::makeFolder(QFileInfo(path).path(), m_downloadBase))
                    throw HubError(HubError::Kind::storage, QStringLiteral("Could not create the folder of %1.").arg(path));
            }
            // The download reports the bytes of its own file; adding those of the files before it
            // gives the overall figure. With 300 finished and 50 on disk, 350 is reported.
            HubFileDownload download(network, url, file, target, partial, [&](qint64 bytes) { report(finished + bytes); });
            co_await download.run(cancel);
            // run() returns normally when cancelled, so without this test a half-fetched file
            // would be counted as finished.
            throwIfStopped(cancel, id);
        }
        // Files already in place are added too, so the progress ends exactly at the total.
        finished += size;
        report(finished);
    }
    // Reached unchecked when the list holds nothing but "config.json", or nothing at all.
    if (!checked)
        checkConfiguration(repository);
    co_return repository;
}
