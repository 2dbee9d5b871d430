#include "ProviderHttp.h"

#include "JsonParseError.h"
#include "NetworkError.h"
#include "Platform/Logging.h"
#include "Runtime/OwnedReply.h"
#include "Runtime/ReplySizeLimit.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace {

std::chrono::milliseconds& configuredTimeout()
{
    static std::chrono::milliseconds timeout = std::chrono::seconds(60);
    return timeout;
}

// Errors of the connection itself, as opposed to an HTTP status that Qt also reports as an error.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

} // namespace

QNetworkAccessManager& ProviderHttp::network()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *manager;
}

QCoro::Task<ProviderHttp::Response> ProviderHttp::send(QByteArray method, QUrl url, Headers headers, QByteArray body,
                                                       std::shared_ptr<CancelHandle> cancel)
{
    QNetworkRequest request(url);
    // A POST is never sent twice: Qt may repeat it when it follows a redirect on a kept-alive
    // connection, so its redirect answer goes back to the caller as it is.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         method == "GET" ? QNetworkRequest::SameOriginRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : std::as_const(headers))
        request.setRawHeader(name, value);

    const OwnedReply reply(method == "GET"    ? network().get(request)
                                         : method == "POST" ? network().post(request, body)
                                                            : network().sendCustomRequest(request, method, body));
    const ReplySizeLimit* limit = new ReplySizeLimit(*reply, ReplySizeLimit::maxJsonAnswerBytes);
    // The time-out bounds the whole request: an answer that trickles in byte by byte ends too.
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&timedOut, reply = reply.get()] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(configuredTimeout());
    {
        const CancelHandle::Registration abort = abortOnCancel(cancel, reply.get());
        co_await qCoro(reply.get()).waitForFinished();
    }
    deadline.stop();

    // Stopped by the user: nothing went wrong.
    if (CancelHandle::isCancelled(cancel))
        throw NetworkError(QNetworkReply::OperationCanceledError);
    if (timedOut) {
        qCWarning(lcAI) << "A request to" << url.host() << "timed out";
        throw NetworkError(QNetworkReply::TimeoutError);
    }
    if (limit->exceeded()) {
        qCWarning(lcAI) << "A request to" << url.host() << "was ended: its answer was larger than 16 MB";
        throw NetworkError::answerTooLarge();
    }
    // Only the host and the outcome: the address may carry a model name, the answer the user's text.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(reply->error()) || !status.isValid()) {
        qCWarning(lcAI) << "A request to" << url.host() << "failed:" << reply->error();
        throw NetworkError(reply->error() == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError : reply->error());
    }
    if (status.toInt() >= 300)
        qCWarning(lcAI) << "A request to" << url.host() << "was answered with HTTP" << status.toInt();
    co_return Response { status.toInt(), reply->readAll() };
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
