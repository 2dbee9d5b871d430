#pragma once

#include "Runtime/CancelHandle.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QUrl>
#include <chrono>

// The HTTP road shared by the remote providers' clients: one request, the whole answer (at most
// 16 MB, its header bounded too: see HttpResponseParser), a time-out, TLS verified. A GET follows
// redirects only within the same origin (so a key header never goes to another host); any other
// method follows none and gets the redirect answer back. GUI thread only.
class ProviderHttp {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Response {
        int statusCode = 0;
        QByteArray body;
    };

    ProviderHttp() = delete;

    // Throws NetworkError when no HTTP answer arrived whole (refused, reset, cut short, timed out).
    // An answer of any status is returned; the caller judges it. Cancelling `cancel` aborts the
    // transfer (the connection is closed) and throws as a time-out does.
    static QCoro::Task<Response> send(QByteArray method, QUrl url, Headers headers, QByteArray body = {},
                                      std::shared_ptr<CancelHandle> cancel = {});

    // The time-out of every request, from sending it to the answer's last byte: 60 s. Tests
    // shorten it.
    static void setTimeout(std::chrono::milliseconds timeout);

    // The body as JSON; throws JsonParseError when it is no JSON at all (an empty body included).
    static QJsonDocument parseJson(const QByteArray& body);
};
