/*
 * Carries one HTTP/1.1 request over a socket of its own, with TLS for https. start() checks the
 * request and connects; once the connection is ready the whole request is written, and readAnswer
 * feeds what arrives to the parser until that reports an end. Success, failure and abort() all
 * pass through finish(), which records the first outcome, silences the socket and queues the
 * finished signal.
 */
#include "HttpConnection.h"

#include <QMetaObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>

namespace {

// What Qt reads from the network ahead of us, and what we read at a time: memory stays bounded
// however fast the server sends.
constexpr qint64 readBufferBytes = 64 * 1024;

bool hasLineBreakOrNul(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// None shares the Malformed case, so every value yields an error.
NetworkError parserFailure(HttpResponseParser::Failure failure)
{
    switch (failure) {
    case HttpResponseParser::Failure::HeaderTooLarge:
        return NetworkError::headerTooLarge();
    case HttpResponseParser::Failure::BodyTooLarge:
        return NetworkError::answerTooLarge();
    case HttpResponseParser::Failure::CutShort:
        return NetworkError(QNetworkReply::RemoteHostClosedError);
    case HttpResponseParser::Failure::Malformed:
    case HttpResponseParser::Failure::None:
        break;
    }
    return NetworkError(QNetworkReply::ProtocolFailure);
}

// Translates socket errors into QNetworkReply's codes, the ones NetworkError is built from;
// whatever has no counterpart here becomes UnknownNetworkError.
QNetworkReply::NetworkError socketFailure(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    default:
        break;
    }
    return QNetworkReply::UnknownNetworkError;
}

} // namespace

// The parser's flag is read from m_method because the parameter has been moved from, so m_method
// must be declared before m_parser. The parser has to know about HEAD: such an answer has no body,
// whatever length its headers announce.
HttpConnection::HttpConnection(QByteArray method, QUrl url, Headers headers, QByteArray body, qsizetype maxBodyBytes,
                               QObject* parent)
    : QObject(parent)
    , m_method(std::move(method))
    , m_url(std::move(url))
    , m_headers(std::move(headers))
    , m_body(std::move(body))
    , m_parser(m_method == "HEAD", maxBodyBytes)
{
}

// A refused request is also reported through the queued finished signal, so the caller may connect
// to it right after this call.
void HttpConnection::start()
{
    const QString scheme = m_url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        finish(NetworkError(QNetworkReply::ProtocolUnknownError));
        return;
    }
    if (!isSendable()) {
        finish(NetworkError(QNetworkReply::ProtocolInvalidOperationError));
        return;
    }
    connectSocket();
}

// Works before start() too, when there is no socket yet, and does nothing once an outcome is
// recorded.
void HttpConnection::abort()
{
    finish(NetworkError(QNetworkReply::OperationCanceledError));
}

// A line break in a header would end it early and let the rest pass as headers of its own.
bool HttpConnection::isSendable() const
{
    // A space in the method would shift the fields of the request line, just as a colon in a
    // header's name would move the start of its value.
    if (m_method.isEmpty() || m_method.contains(' ') || hasLineBreakOrNul(m_method) || m_url.host().isEmpty())
        return false;
    return std::none_of(m_headers.begin(), m_headers.end(), [](const auto& header) {
        return header.first.isEmpty() || header.first.contains(':') || hasLineBreakOrNul(header.first)
            || hasLineBreakOrNul(header.second);
    });
}

QByteArray HttpConnection::requestBytes() const
{
    // Fully encoded text is plain ASCII, so toLatin1 loses nothing: path "/a b" with query "q=1"
    // becomes "/a%20b?q=1".
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    // Drops the user name and password but keeps an explicit port, which the Host header must
    // carry.
    const QByteArray host = m_url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1();
    QByteArray request = m_method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: Quorvel\r\n";
    for (const auto& [name, value] : m_headers)
        request += name + ": " + value + "\r\n";
    // A POST with an empty body still announces length 0, so the server doesn't have to guess; a
    // GET without a body sends no length.
    if (!m_body.isEmpty() || (m_method != "GET" && m_method != "HEAD"))
        request += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    // One request per connection: the server is asked to close after its answer, which also marks
    // the end of a body sent without a length.
    return request + "Connection: close\r\n\r\n" + m_body;
}

void HttpConnection::connectSocket()
{
    const bool secure = m_url.scheme() == QLatin1String("https");
    QSslSocket* tls = secure ? new QSslSocket(this) : nullptr;
    m_socket = tls ? tls : new QTcpSocket(this);
    m_socket->setReadBufferSize(readBufferBytes);
    // Runs on encrypted for TLS and on connected otherwise, so the request, key headers included,
    // is written only after the handshake.
    const auto send = [this] { m_socket->write(requestBytes()); };
    connect(m_socket, &QAbstractSocket::readyRead, this, &HttpConnection::readAnswer);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &HttpConnection::socketFailed);
    // A close may be signalled both as an error and as a disconnect; m_finished makes the later
    // one harmless.
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] { socketFailed(QAbstractSocket::RemoteHostClosedError); });
    const QString host = m_url.host();
    if (tls) {
        // The host name, not an address: it is what the certificate is checked against and sent as SNI.
        connect(tls, &QSslSocket::encrypted, this, send);
        tls->connectToHostEncrypted(host, quint16(m_url.port(443)));
    } else {
        connect(m_socket, &QAbstractSocket::connected, this, send);
        m_socket->connectToHost(host, quint16(m_url.port(80)));
    }
}

void HttpConnection::readAnswer()
{
    char piece[readBufferBytes];
    // m_finished is tested on every round because concludeIfDone may end the connection in
    // mid-loop; whatever follows the end of the answer is dropped.
    while (!m_finished && m_socket->bytesAvailable() > 0) {
        const qint64 read = m_socket->read(piece, sizeof piece);
        if (read <= 0)
            break;
        m_parser.feed(QByteArrayView(piece, read));
        concludeIfDone();
    }
}

void HttpConnection::socketFailed(QAbstractSocket::SocketError error)
{
    if (m_finished)
        return;
    if (error != QAbstractSocket::RemoteHostClosedError) {
        finish(NetworkError(socketFailure(error)));
        return;
    }
    // The server closed the connection: what it sent before is still to be read.
    readAnswer();
    if (!m_finished) {
        // Closing can be the proper end of an answer without a length, or cut short one that
        // promised more; the parser settles which.
        m_parser.finish();
        concludeIfDone();
    }
}

void HttpConnection::concludeIfDone()
{
    switch (m_parser.state()) {
    case HttpResponseParser::State::Complete:
        finish(std::nullopt);
        break;
    case HttpResponseParser::State::Failed:
        finish(parserFailure(m_parser.failure()));
        break;
    case HttpResponseParser::State::Reading:
        break;
    }
}

void HttpConnection::finish(std::optional<NetworkError> failure)
{
    if (m_finished)
        return;
    // Set before the socket is touched, and the signals are cut before abort(), so that the
    // closing socket can't call back into socketFailed. The socket is null when start() refused
    // the request.
    m_finished = true;
    m_failure = std::move(failure);
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // Never from inside a socket's signal: whoever waits may let this connection go at once.
    QMetaObject::invokeMethod(this, &HttpConnection::finished, Qt::QueuedConnection);
}
