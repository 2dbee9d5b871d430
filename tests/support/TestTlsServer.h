#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>

class QSslServer;

// An HTTPS server on 127.0.0.1 (random port) for tests of a client's TLS: it answers every request
// with the same bytes and closes the connection. Its certificate is self-signed for the name
// "localhost" only, so a client trusts it only where the test adds it to the trusted ones.
// It runs on the thread that made it; the client must not block that thread.
class TestTlsServer : public QObject {
    Q_OBJECT
public:
    explicit TestTlsServer(QByteArray answer, QObject* parent = nullptr);

    QUrl url(const QString& host = QStringLiteral("localhost")) const;  // https://<host>:<port>
    int requestCount() const { return m_requests; }

    static QSslCertificate certificate();

private:
    void serve();

    const QByteArray m_answer;
    QSslServer* m_server;
    int m_requests = 0;
};
