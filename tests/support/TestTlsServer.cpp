#include "TestTlsServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

namespace {

// A self-signed P-256 certificate for localhost (a CA, so it can be trusted alone), valid from
// 2020 to 2120 so that no test machine's clock falls outside it; good for tests only.
constexpr char certificatePem[] = R"(-----BEGIN CERTIFICATE-----
MIIBljCCATugAwIBAgIUL1fxuV3QBeOYA5BqDhgOo8oxMeUwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTIwMDEwMTAwMDAwMFoYDzIxMjAwMTAx
MDAwMDAwWjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAS0g9iSCpHoab/VBuBGnoHzxZ4mTBgr/pQynyE7s0MsIAhElhaetGdA
EF5MhEqOkOawkTOhy0zV/FR5IzEaFE0Vo2kwZzAUBgNVHREEDTALgglsb2NhbGhv
c3QwDwYDVR0TAQH/BAUwAwEB/zAdBgNVHQ4EFgQU9MoAbQ1kg+z1p9Nujb3WLpnt
I8EwHwYDVR0jBBgwFoAU9MoAbQ1kg+z1p9Nujb3WLpntI8EwCgYIKoZIzj0EAwID
SQAwRgIhAPlrNVNvAf0Mj6MrOkqTzip3hB3h5em2TDXbsWPinuNHAiEAl8l3nCL7
c9Mz1gmApn+cxgu9s+HKyj6a8FWe8bl1T0Q=
-----END CERTIFICATE-----
)";

constexpr char privateKeyPem[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg8WJfJNPJNE9XCflR
exS8ntpsMV3JDoVQoxSv0KyX4CChRANCAAS0g9iSCpHoab/VBuBGnoHzxZ4mTBgr
/pQynyE7s0MsIAhElhaetGdAEF5MhEqOkOawkTOhy0zV/FR5IzEaFE0V
-----END PRIVATE KEY-----
)";

} // namespace

TestTlsServer::TestTlsServer(QByteArray answer, QObject* parent)
    : QObject(parent)
    , m_answer(std::move(answer))
    , m_server(new QSslServer(this))
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate());
    configuration.setPrivateKey(QSslKey(QByteArray(privateKeyPem), QSsl::Ec));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->setSslConfiguration(configuration);
    connect(m_server, &QSslServer::pendingConnectionAvailable, this, &TestTlsServer::serve);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("TestTlsServer: cannot listen on 127.0.0.1: %s", qPrintable(m_server->errorString()));
}

QUrl TestTlsServer::url(const QString& host) const
{
    return QUrl(QStringLiteral("https://%1:%2").arg(host).arg(m_server->serverPort()));
}

QSslCertificate TestTlsServer::certificate()
{
    return QSslCertificate(QByteArray(certificatePem));
}

void TestTlsServer::serve()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request = QByteArray()]() mutable {
            request += socket->readAll();
            if (!request.contains("\r\n\r\n"))
                return;
            ++m_requests;
            socket->write(m_answer);
            socket->disconnectFromHost();
        });
    }
}
