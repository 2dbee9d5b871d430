#pragma once

#include "CancelHandle.h"
#include "DownloadProgress.h"
#include "HubFile.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// Our model-hub client. It keeps the repository "organisation/name" in
// "<download base>/models/organisation/name" and its unfinished files in the partial-download
// folder "<repository>/.cache/quorvel/download", named "<path>.<tag>.incomplete", beside the
// record of the listing it fetched (SnapshotRecord). Each call makes its own network access on
// the calling thread.
class HubClient {
public:
    explicit HubClient(QString downloadBase);

    // The client whose download base is the application's cache folder.
    static HubClient defaultClient();

    static constexpr const char* defaultEndpoint = "https://huggingface.co";
    // The hub's base address; the environment variable HF_ENDPOINT replaces it.
    static QUrl endpoint();

    // "organisation/name", each part starting with a letter or digit and made of letters,
    // digits, ".", "_" and "-".
    static bool isValidRepositoryId(const QString& id);

    QString downloadBase() const { return m_downloadBase; }
    QString modelsDirectory() const;
    // Absent for an id that is not a valid repository id.
    std::optional<QString> repositoryDirectory(const QString& id) const;
    static QString partialDirectory(const QString& repositoryDirectory);

    // The repository's files at a revision, following the listing's pages. Refuses a listing
    // with a path that would leave the repository folder, or with more than 100 pages or
    // 10,000 entries. A hub silent for `timeout` is a transport error.
    static constexpr std::chrono::seconds listingTimeout { 60 };
    QCoro::Task<QList<HubFile>> listFiles(QString id, QString revision, std::shared_ptr<CancelHandle> cancel = {},
        std::chrono::milliseconds timeout = listingTimeout) const;

    // Compares a listing of the repository, made elsewhere, with the one its complete folder was
    // fetched to match: when the hub's files have changed, the next snapshot asks the hub again.
    void noteListing(const QString& id, const QString& revision, QList<HubFile> files) const;

    // The sum of the files' sizes; absent when a size is missing or the sum does not fit.
    static std::optional<qint64> totalSize(const QList<HubFile>& files);

    // Called with the repository folder once its "config.json" is in place and before any other
    // file is fetched; throwing from it ends the snapshot.
    using ConfigurationCheck = std::function<void(const QString& repositoryDirectory)>;

    // Downloads the model files that are missing or incomplete and returns the repository
    // folder. Refuses a listing with a model file without a size or weights without a SHA-256.
    // Resumes unfinished files, stops a download as soon as it passes the listed size and checks
    // sizes and SHA-256 sums before a file is moved into place. A folder that holds every file of
    // the listing it was last fetched to match is returned at once, without asking the hub. One
    // that looks complete without that record (fetched before records were kept, or found out of
    // date by noteListing) waits a few seconds for the hub's listing, and is used as it is when
    // the hub cannot be reached.
    // Cancelling `cancel` ends the transfer under way with HubError::Kind::stopped and keeps
    // what arrived for the next snapshot.
    QCoro::Task<QString> snapshot(QString id, QString revision, ProgressHandler progress,
        ConfigurationCheck checkConfiguration = {}, std::shared_ptr<CancelHandle> cancel = {}) const;

private:
    QString checkedRepositoryDirectory(const QString& id) const;

    QString m_downloadBase;
};
