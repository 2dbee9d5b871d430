#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A small HTTP/1.1 server on 127.0.0.1 (random port) for tests of network clients.
//
// It runs on its own thread, so a test may block its own thread while a client talks to it.
// Every request is recorded (method, path, query, headers, body). What it answers is decided,
// for each request, in this order:
//   1. the next reply queued with enqueue() (first in, first out, whatever the path);
//   2. the handler set with setHandler(), if it returns a reply (it runs on the server's thread);
//   3. a file added with addFile() whose path matches (GET and HEAD, with Range support);
//   4. otherwise 404.
// Keep-alive connections are served; a reply with "Connection: close" (or to a request with it)
// closes its connection. Request bodies must carry Content-Length (no chunked uploads).
// Qt's network stack may send a request again on a kept-alive connection (after a dropped
// connection, or when it follows a redirect): where that matters, answer by path with a handler
// rather than counting on the queue.
//
//     TestHttpServer server;
//     server.enqueue(TestHttpServer::Reply::json(200, "{\"ok\":true}"));
//     client.setBaseUrl(server.url());                 // http://127.0.0.1:<port>
//     ... run the client ...
//     QCOMPARE(server.requests().at(0).path, "/v1/models");
//     QCOMPARE(server.requests().at(0).header("authorization"), "Bearer k");
//
// Ranges: a file answers "Range: bytes=a-b", "bytes=a-" and "bytes=-n" with 206 and Content-Range,
// an unsatisfiable range with 416, several ranges or none with 200 and the whole file.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;                             // "GET", "POST", ...
        QByteArray target;                             // as sent: "/v1/chat?x=1"
        QString path;                                  // decoded path: "/v1/chat"
        QUrlQuery query;
        QList<QPair<QByteArray, QByteArray>> headers;  // in order, names as sent
        QByteArray body;
        int connection = 0;                            // which TCP connection it came on: 1, 2, ...

        QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when absent
        bool hasHeader(const QByteArray& name) const;
        QJsonDocument json() const;                       // the body parsed as JSON (null if it isn't)
    };

    enum class Failure {
        None,
        Reset,        // abort the connection (RST) as soon as the request has arrived
        Close,        // close the connection without answering
        Stall,        // never answer; the connection stays open
        Truncate,     // send the headers and the first truncateAfter body bytes, then abort
    };

    struct Reply {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;  // Content-Length is added unless given here
        QByteArray body;
        std::chrono::milliseconds delay { 0 };         // wait before answering
        Failure failure = Failure::None;
        qsizetype truncateAfter = 0;                   // with Failure::Truncate
        qsizetype trickleBytes = 0;                    // >0: send the body in pieces this size ...
        std::chrono::milliseconds trickleInterval { 0 };  // ... this far apart
        bool chunked = false;                          // no Content-Length: the body in 64 KB chunks
        // Bytes sent as they are in place of all the above (a hostile or unusual answer), then
        // `endless` again and again for as long as the client reads; without it the connection
        // is closed after `raw`.
        QByteArray raw;
        QByteArray endless;

        static Reply json(int status, const QByteArray& body);
        static Reply text(int status, const QByteArray& body);
        static Reply redirect(int status, const QByteArray& location);
        static Reply failing(Failure failure);
        static Reply stalled() { return failing(Failure::Stall); }
        static Reply rawBytes(const QByteArray& raw, const QByteArray& endless = {});
        Reply& withHeader(const QByteArray& name, const QByteArray& value);
        Reply& withDelay(std::chrono::milliseconds d);
    };

    using Handler = std::function<std::optional<Reply>(const Request&)>;

    // Options of a file served by addFile(). The Reply template supplies extra headers, delay,
    // trickling and failures; its status and body are replaced by the file's.
    struct FileOptions {
        bool acceptRanges = true;   // false: Range is ignored and 200 with the whole file is sent
        QByteArray etag;            // sent as ETag when not empty
        Reply reply;
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    QUrl url() const;    // http://127.0.0.1:<port>
    quint16 port() const;

    void enqueue(Reply reply);
    void setHandler(Handler handler);
    void addFile(const QString& path, const QByteArray& content);
    void addFile(const QString& path, const QByteArray& content, FileOptions options);

    QList<Request> requests() const;
    qsizetype requestCount() const;
    void clearRequests();
    // Runs the calling thread's event loop until n requests have arrived or the time is up.
    bool waitForRequests(qsizetype n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Runs the calling thread's event loop until the connection (a Request::connection) has been
    // closed, by either side, or the time is up.
    bool waitForConnectionClosed(int connection, std::chrono::milliseconds timeout = std::chrono::seconds(5));

Q_SIGNALS:
    void requestReceived(const TestHttpServer::Request& request);  // emitted from the server's thread

private:
    class Worker;
    friend class Worker;
    struct State;
    std::shared_ptr<State> m_state;
    Worker* m_worker = nullptr;
    class QThread* m_thread = nullptr;
    quint16 m_port = 0;
};
