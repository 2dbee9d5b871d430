#include "ProviderHttp.h"

#include "HttpConnection.h"
#include "JsonParseError.h"
#include "NetworkError.h"
#include "Platform/Logging.h"
#include "Runtime/ReplySizeLimit.h"

#include <QCoroSignal>
#include <QTimer>
#include <memory>

namespace {

// As many as a GET follows within its origin before it gives up.
constexpr int maxRedirects = 10;

std::chrono::milliseconds& configuredTimeout()
{
    static std::chrono::milliseconds timeout = std::chrono::seconds(60);
    return timeout;
}

// A connection may still have calls queued to it (its own finished(), an abort) when its user is done.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int portOf(const QUrl& url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

bool isSameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && portOf(a) == portOf(b);
}

} // namespace

QCoro::Task<ProviderHttp::Response> ProviderHttp::send(QByteArray method, QUrl url, Headers headers, QByteArray body,
                                                       std::shared_ptr<CancelHandle> cancel)
{
    std::unique_ptr<HttpConnection, DeleteLater> connection;
    // The time-out bounds the whole request: an answer that trickles in byte by byte ends too.
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&timedOut, &connection] {
        timedOut = true;
        connection->abort();
    });
    deadline.start(configuredTimeout());
    const CancelHandle::Registration abort = CancelHandle::watch(cancel, &deadline, [&connection] { connection->abort(); });

    for (int redirects = 0;; ++redirects) {
        connection.reset(new HttpConnection(method, url, headers, body, ReplySizeLimit::maxJsonAnswerBytes));
        connection->start();
        co_await qCoro(connection.get(), &HttpConnection::finished);

        // Stopped by the user: nothing went wrong.
        if (CancelHandle::isCancelled(cancel))
            throw NetworkError(QNetworkReply::OperationCanceledError);
        if (timedOut) {
            qCWarning(lcAI) << "A request to" << url.host() << "timed out";
            throw NetworkError(QNetworkReply::TimeoutError);
        }
        // Only the host and the outcome: the address may carry a model name, the answer the user's text.
        if (const std::optional<NetworkError>& failure = connection->failure()) {
            qCWarning(lcAI) << "A request to" << url.host() << "failed:" << failure->what();
            throw *failure;
        }
        const int status = connection->statusCode();
        const QByteArray location = connection->header("location");
        // A POST is never sent twice: its redirect answer goes back to the caller as it is.
        if (method != "GET" || !isRedirect(status) || location.isEmpty()) {
            if (status >= 300)
                qCWarning(lcAI) << "A request to" << url.host() << "was answered with HTTP" << status;
            co_return Response { status, connection->takeBody() };
        }
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        if (!isSameOrigin(url, next)) {
            qCWarning(lcAI) << "A request to" << url.host() << "was redirected to another origin, which is not followed";
            throw NetworkError(QNetworkReply::InsecureRedirectError);
        }
        if (redirects == maxRedirects) {
            qCWarning(lcAI) << "A request to" << url.host() << "was redirected too many times";
            throw NetworkError(QNetworkReply::TooManyRedirectsError);
        }
        url = next;
    }
}

void ProviderHttp::setTimeout(std::chrono::milliseconds timeout)
{
    configuredTimeout() = timeout;
}

QJsonDocument ProviderHttp::parseJson(const QByteArray& body)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonParseError(error.error);
    return document;
}
