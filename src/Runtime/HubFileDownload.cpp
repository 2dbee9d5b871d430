/*
 * Fetches one file over HTTP into an unfinished file on disk and renames it into place after
 * checking it. run() repeats fetch(), which picks up at the size the unfinished file has; the
 * bytes on disk are thus the state that carries over between attempts and between runs. While a
 * reply is arriving, a handler writes each piece and notes in a FetchState what happened, and
 * finishFetch() turns that and the HTTP status into done, try again or an exception. Only
 * verifyAndInstall() touches the target.
 */
#include "HubFileDownload.h"

#include "HubError.h"
#include "OwnedReply.h"

#include "Platform/PrivateFiles.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <filesystem>
#include <memory>

namespace {

// Counts the first try as well. Only a fetch that returns false is repeated; an exception from it
// ends the download at once.
constexpr int maxAttempts = 3;
constexpr int transferTimeoutMs = 60000;
// What Qt may hold unread of a download: the size check runs on each piece as it arrives.
constexpr qint64 readBufferBytes = 1024 * 1024;

// Gives 0 when the connection failed before any status arrived.
int httpStatus(const QNetworkReply& reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The first byte of a "Content-Range: bytes first-last/total" answer, or -1.
qint64 rangeStart(const QNetworkReply& reply)
{
    // "bytes 500-999/1000" gives 500. The -1 for a missing header can never equal an offset, so
    // such an answer is not written.
    static const QRegularExpression pattern(QStringLiteral("^bytes (\\d+)-"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(reply.rawHeader("Content-Range")));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Reads through the device, so large weights are not loaded into memory whole. A file that cannot
// be opened gives an empty result, which fails the comparison with a listed checksum.
QByteArray sha256Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

} // namespace

// m_expected is computed from the member m_file, since the parameter has been moved from by then.
// This relies on m_file being declared before m_expected.
HubFileDownload::HubFileDownload(QNetworkAccessManager& network, QUrl url, HubFile file, QString targetPath,
    QString partialPath, std::function<void(qint64)> onProgress)
    : m_network(network)
    , m_url(std::move(url))
    , m_file(std::move(file))
    , m_expected(m_file.contentSize().value_or(0))
    , m_targetPath(std::move(targetPath))
    , m_partialPath(std::move(partialPath))
    , m_onProgress(std::move(onProgress))
{
}

QCoro::Task<> HubFileDownload::run(std::shared_ptr<CancelHandle> cancel)
{
    removeStalePartials();
    for (int attempt = 1;; ++attempt) {
        const bool complete = co_await fetch(cancel);
        // Comes before the result is used, so a cancelled download is never installed. The caller
        // has to ask the handle itself to tell this return from success.
        if (CancelHandle::isCancelled(cancel))
            co_return;
        if (complete)
            break;
        if (attempt == maxAttempts)
            throw HubError(HubError::Kind::transport,
                QStringLiteral("The download of %1 kept breaking off.").arg(m_file.path));
    }
    verifyAndInstall();
}

QCoro::Task<bool> HubFileDownload::fetch(std::shared_ptr<CancelHandle> cancel)
{
    FetchState state;
    state.have = QFileInfo(m_partialPath).size();
    // More bytes than listed cannot be the beginning of this file, so nothing of them is worth
    // resuming.
    if (state.have > m_expected) {
        discardPartial();
        state.have = 0;
    }
    // All bytes arrived earlier but were not moved into place, so no request is needed. An
    // expected size of 0 goes on instead, because the file must still be created.
    if (state.have == m_expected && state.have > 0)
        co_return true;

    // The caller made the folders. A file of an earlier version may still have the umask's mode.
    PrivateFiles::restrictPath(m_partialPath);
    // ReadWrite keeps the existing content; WriteOnly alone would truncate it and lose what there
    // is to resume.
    QFile partial(m_partialPath);
    if (!partial.open(QIODevice::ReadWrite, PrivateFiles::fileMode))
        throw HubError(HubError::Kind::storage,
            QStringLiteral("Could not write %1: %2").arg(m_partialPath, partial.errorString()));

    QNetworkRequest request(m_url);
    request.setTransferTimeout(transferTimeoutMs);
    // A compressed answer would make offsets and sizes disagree with the listed ones.
    request.setRawHeader("Accept-Encoding", "identity");
    // With 1000 bytes on disk this asks for "bytes=1000-", everything from the 1001st byte on.
    if (state.have > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(state.have) + '-');
    const OwnedReply reply(m_network.get(request));
    reply->setReadBufferSize(readBufferBytes);

    // The status is judged once, at the first piece of the body; later pieces follow that
    // decision.
    bool decided = false;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        if (!decided) {
            decided = true;
            const int status = httpStatus(*reply);
            // 206 continues the unfinished file; 200 means the server sends it whole again.
            if (status == 206 && rangeStart(*reply) == state.have) {
                state.writing = partial.seek(state.have);
            } else if (status == 200) {
                state.have = 0;
                state.writing = partial.resize(0) && partial.seek(0);
            }
        }
        // Read even when it is not to be written, as with an error page: the read buffer is
        // limited, and leaving it full would stall the reply.
        const QByteArray chunk = reply->readAll();
        if (!state.writing || chunk.isEmpty())
            return;
        // Tested before writing, so the file never exceeds the listed size. With 1000 expected and
        // 900 on disk, a piece of 150 is refused because only 100 are left.
        if (chunk.size() > m_expected - state.have) {
            state.writing = false;
            state.tooLong = true;
            reply->abort();
            return;
        }
        // Flushing makes a full disk show up here, and keeps state.have in step with what a later
        // attempt will find.
        if (partial.write(chunk) != chunk.size() || !partial.flush()) {
            state.writing = false;
            state.writeFailed = true;
            reply->abort();
            return;
        }
        state.have += chunk.size();
        state.wrote = true;
        m_onProgress(state.have);
    });
    {
        const CancelHandle::Registration abort = abortOnCancel(cancel, reply.get());
        // Resumes on a later turn: an abort emits finished from inside the reply, which must outlive it.
        co_await qCoro(reply.get()).waitForFinished();
    }
    // Closed first because finishFetch may delete or resize the file by its path.
    partial.close();
    if (CancelHandle::isCancelled(cancel))
        co_return false;
    co_return finishFetch(*reply, state);
}

bool HubFileDownload::finishFetch(QNetworkReply& reply, const FetchState& state)
{
    const int status = httpStatus(reply);
    // The handler's own reasons come first: it ended the reply with abort(), which would otherwise
    // be taken for a broken connection below.
    if (state.writeFailed)
        throw HubError(HubError::Kind::storage, QStringLiteral("Could not write %1.").arg(m_partialPath));
    if (state.tooLong) {
        discardPartial();
        throw HubError(HubError::Kind::content,
            QStringLiteral("The download of %1 grew past its listed %2 bytes and was discarded.").arg(m_file.path).arg(m_expected));
    }
    if (status == 416) {
        // Nothing left to send: the size check decides.
        return true;
    }
    // Qt reports an error for statuses from 400 up as well; those are left to the HTTP case
    // further down. An attempt that brought new bytes is worth resuming, one that brought none
    // fails at once.
    if (reply.error() != QNetworkReply::NoError && status < 400) {
        if (state.wrote)
            return false;
        throw HubError(HubError::Kind::transport,
            QStringLiteral("Could not download %1: %2").arg(m_file.path, reply.errorString()));
    }
    if (status == 200 && !state.writing) {
        // A 200 without a body: the file is empty.
        QFile::resize(m_partialPath, 0);
        return true;
    }
    if (status == 206 && !state.writing) {
        // A range other than the one asked for: start over.
        discardPartial();
        return false;
    }
    if (status != 200 && status != 206)
        throw HubError(HubError::Kind::http,
            QStringLiteral("The model hub answered HTTP %1 for %2.").arg(status).arg(m_file.path), status);
    // A connection closed early can look like a finished answer: resume what is missing.
    return !(state.have < m_expected && state.wrote);
}

void HubFileDownload::removeStalePartials() const
{
    // Unfinished files of an older version of the same file can never be resumed.
    const QFileInfo partial(m_partialPath);
    const QString prefix = QFileInfo(m_targetPath).fileName() + QLatin1Char('.');
    const QStringList names = QDir(partial.path()).entryList({ prefix + QStringLiteral("*.incomplete") }, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        // For "config.json" the prefix "config.json." has two dots, and its own partials have
        // three. "config.json.extra.<tag>.incomplete" has four, belongs to another file and is
        // kept.
        if (name != partial.fileName() && name.count(QLatin1Char('.')) == prefix.count(QLatin1Char('.')) + 1)
            QFile::remove(partial.path() + QLatin1Char('/') + name);
    }
}

void HubFileDownload::verifyAndInstall() const
{
    const qint64 size = QFileInfo(m_partialPath).size();
    if (size != m_expected) {
        discardPartial();
        throw HubError(HubError::Kind::content,
            QStringLiteral("The download of %1 has %2 bytes instead of %3 and was discarded.")
                .arg(m_file.path)
                .arg(size)
                .arg(m_expected));
    }
    // Files listed without a SHA-256 are checked by size alone. The listed digits are lowered
    // because toHex() gives lower case.
    if (!m_file.lfsSha256.isEmpty() && sha256Hex(m_partialPath) != m_file.lfsSha256.toLatin1().toLower()) {
        discardPartial();
        throw HubError(HubError::Kind::content,
            QStringLiteral("The download of %1 does not match its checksum and was discarded.").arg(m_file.path));
    }
    std::error_code error;
    // Replaces an existing target, which QFile::rename would refuse to do. If it fails the
    // unfinished file stays, and the next fetch finds it complete.
    std::filesystem::rename(m_partialPath.toStdString(), m_targetPath.toStdString(), error);
    if (error)
        throw HubError(HubError::Kind::storage,
            QStringLiteral("Could not move %1 into place: %2").arg(m_file.path, QString::fromStdString(error.message())));
}

void HubFileDownload::discardPartial() const { QFile::remove(m_partialPath); }
