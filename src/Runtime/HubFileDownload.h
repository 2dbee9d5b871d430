#pragma once

#include "CancelHandle.h"
#include "HubFile.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Fetches one file of a repository into its unfinished file, resuming what an earlier attempt
// left, and moves it into place once its size and checksum are right. The file's listed size is
// required: a download that grows past it is ended at once. The folders of both files must exist.
class HubFileDownload {
public:
    HubFileDownload(QNetworkAccessManager& network, QUrl url, HubFile file, QString targetPath, QString partialPath,
        std::function<void(qint64 bytesOnDisk)> onProgress);

    // Returns early, the unfinished file kept, once `cancel` is cancelled.
    QCoro::Task<> run(std::shared_ptr<CancelHandle> cancel = {});

private:
    // True when the unfinished file holds the whole file; false when a retry should resume it.
    struct FetchState {
        qint64 have = 0;
        bool writing = false;
        bool wrote = false;
        bool writeFailed = false;
        bool tooLong = false;
    };
    QCoro::Task<bool> fetch(std::shared_ptr<CancelHandle> cancel);
    bool finishFetch(QNetworkReply& reply, const FetchState& state);
    void removeStalePartials() const;
    void verifyAndInstall() const;
    void discardPartial() const;

    QNetworkAccessManager& m_network;
    QUrl m_url;
    HubFile m_file;
    qint64 m_expected;
    QString m_targetPath;
    QString m_partialPath;
    std::function<void(qint64)> m_onProgress;
};
