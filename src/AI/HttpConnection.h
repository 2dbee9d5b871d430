#pragma once

#include "HttpResponseParser.h"
#include "NetworkError.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>
#include <optional>

class QTcpSocket;

// One HTTP/1.1 request on a connection of its own, closed once the answer is in: plain TCP for
// http, TLS for https with the certificate checked against the host name and the system's
// authorities. The answer is read within HttpResponseParser's bounds, its body at most
// `maxBodyBytes`, and the connection is closed as soon as the answer breaks one, so what the
// server sends after that is never read. The body goes as it is and comes back as it was sent
// (no content coding is asked for). Not thread-safe: used on the thread it was made on.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    HttpConnection(QByteArray method, QUrl url, Headers headers, QByteArray body, qsizetype maxBodyBytes,
                   QObject* parent = nullptr);

    // Connects and sends the request; finished() follows on a later turn, whatever happens.
    void start();
    // Closes the connection; finished() follows with a cancelled failure, unless it had already.
    void abort();

    bool isFinished() const { return m_finished; }
    // Once finished: why no whole answer arrived, or nothing when it did.
    const std::optional<NetworkError>& failure() const { return m_failure; }
    int statusCode() const { return m_parser.statusCode(); }
    QByteArray header(QByteArrayView name) const { return m_parser.header(name); }
    QByteArray takeBody() { return m_parser.takeBody(); }

Q_SIGNALS:
    void finished();

private:
    bool isSendable() const;
    QByteArray requestBytes() const;
    void connectSocket();
    void readAnswer();
    void socketFailed(QAbstractSocket::SocketError error);
    void concludeIfDone();
    void finish(std::optional<NetworkError> failure);

    const QByteArray m_method;
    const QUrl m_url;
    const Headers m_headers;
    const QByteArray m_body;
    HttpResponseParser m_parser;
    QTcpSocket* m_socket = nullptr;
    bool m_finished = false;
    std::optional<NetworkError> m_failure;
};
