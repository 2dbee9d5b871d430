#include "ReplySizeLimit.h"

#include <QNetworkReply>
#include <QNetworkRequest>

ReplySizeLimit::ReplySizeLimit(QNetworkReply& reply, qint64 maxBytes)
    : QObject(&reply)
    , m_reply(reply)
    , m_maxBytes(maxBytes)
{
    // Qt keeps no more than this unread; the body is read as it arrives, never past the limit.
    reply.setReadBufferSize(maxBytes + 1);
    connect(&reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant declared = m_reply.header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid())
            check(declared.toLongLong());
    });
    connect(&reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        check(std::max(received, total));
    });
}

void ReplySizeLimit::check(qint64 bytes)
{
    if (m_exceeded || bytes <= m_maxBytes)
        return;
    m_exceeded = true;
    m_reply.abort();
}
