#pragma once

#include <QObject>

class QNetworkReply;

// Ends a network reply whose answer grows past a size: a declared length above it ends the reply
// as soon as the headers arrive, a body that grows past it ends it as it arrives. What was read
// stays bounded, whatever the server sends.
class ReplySizeLimit : public QObject {
    Q_OBJECT
public:
    // The most a JSON answer of a provider or the model hub may hold.
    static constexpr qint64 maxJsonAnswerBytes = 16 * 1024 * 1024;

    ReplySizeLimit(QNetworkReply& reply, qint64 maxBytes);

    bool exceeded() const { return m_exceeded; }

private:
    void check(qint64 bytes);

    QNetworkReply& m_reply;
    const qint64 m_maxBytes;
    bool m_exceeded = false;
};
