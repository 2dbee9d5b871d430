/*
 * Gives each transport failure a short English sentence to show. The public constructor picks the
 * sentence from Qt's error code through describe(), while the two named factories pair a code with
 * their own text through the private constructor.
 */
#include "NetworkError.h"

namespace {

// Several codes share a sentence where the user would see the same cause; a code not listed gets
// the general one at the end.
const char* describe(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:  // the transfer time-out cancels the reply
    case QNetworkReply::ProxyTimeoutError:
        return "The request timed out.";
    case QNetworkReply::ConnectionRefusedError:
        return "Could not connect to the server.";
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return "The network connection was lost.";
    case QNetworkReply::HostNotFoundError:
        return "A server with the specified hostname could not be found.";
    case QNetworkReply::SslHandshakeFailedError:
        return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case QNetworkReply::ProtocolFailure:
        return "The server's answer was not valid HTTP.";
    case QNetworkReply::TooManyRedirectsError:
        return "Too many HTTP redirects.";
    case QNetworkReply::InsecureRedirectError:
        return "The server redirected the request to another address, which is not followed.";
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return "Could not connect to the proxy server.";
    default:
        break;
    }
    return "The network request failed.";
}

} // namespace

NetworkError::NetworkError(QNetworkReply::NetworkError code)
    : NetworkError(code, describe(code))
{
}

NetworkError::NetworkError(QNetworkReply::NetworkError code, QByteArray text)
    : m_code(code)
    , m_text(std::move(text))
{
}

NetworkError NetworkError::answerTooLarge()
{
    // The figure is only text here: a change to the size limit must be repeated in it.
    return NetworkError(QNetworkReply::UnknownContentError, "The server's answer was larger than 16 MB.");
}

NetworkError NetworkError::headerTooLarge()
{
    // Shares its code with answers that are not valid HTTP, so code() alone cannot tell the two
    // apart; only the text does.
    return NetworkError(QNetworkReply::ProtocolFailure, "The server's answer had too large a header.");
}
