/*
 * Serves scripted HTTP replies on a local port from a thread of its own. The worker on that thread
 * parses requests out of each connection's buffer, records them, picks a reply and sends it,
 * intact or broken in the way the reply asks. The test's thread scripts replies and reads the
 * recorded requests through a shared State guarded by a mutex. Each connection handles one request
 * at a time, and later ones wait in its buffer.
 */
#include "TestHttpServer.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <unordered_map>

namespace {

struct File {
    QByteArray content;
    TestHttpServer::FileOptions options;
};

// A status missing from the table gets the word "Status", so the status line keeps its three
// parts.
QByteArray reasonPhrase(int status)
{
    static const QHash<int, QByteArray> phrases {
        { 200, "OK" }, { 201, "Created" }, { 204, "No Content" }, { 206, "Partial Content" },
        { 301, "Moved Permanently" }, { 302, "Found" }, { 303, "See Other" },
        { 307, "Temporary Redirect" }, { 308, "Permanent Redirect" }, { 400, "Bad Request" },
        { 401, "Unauthorized" }, { 403, "Forbidden" }, { 404, "Not Found" },
        { 405, "Method Not Allowed" }, { 416, "Range Not Satisfiable" }, { 429, "Too Many Requests" },
        { 500, "Internal Server Error" }, { 501, "Not Implemented" }, { 502, "Bad Gateway" },
        { 503, "Service Unavailable" },
    };
    return phrases.value(status, "Status");
}

bool hasHeaderIn(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool closesConnection(const TestHttpServer::Reply& reply)
{
    for (const auto& [key, value] : reply.headers) {
        if (key.compare("Connection", Qt::CaseInsensitive) == 0 && value.compare("close", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// One byte range of a file of `size` bytes; nullopt when the header asks for none we serve
// (absent, malformed or several ranges: the whole file is sent). first > last marks "unsatisfiable".
struct ByteRange {
    // Both ends are inclusive: 0 to 99 is 100 bytes.
    qsizetype first;
    qsizetype last;
};

// For a file of 1000 bytes, "bytes=200-299" gives 200 to 299, "bytes=900-" and "bytes=-100" both
// give 900 to 999, and "bytes=1000-" is unsatisfiable.
std::optional<ByteRange> parseRange(const QByteArray& header, qsizetype size)
{
    if (!header.startsWith("bytes=") || header.contains(','))
        return std::nullopt;
    const QByteArray bounds = header.mid(6).trimmed();
    const qsizetype dash = bounds.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    bool okFirst = false;
    bool okLast = false;
    const QByteArray firstText = bounds.left(dash);
    const QByteArray lastText = bounds.mid(dash + 1);
    if (firstText.isEmpty()) {
        const qsizetype suffix = lastText.toLongLong(&okLast);
        if (!okLast)
            return std::nullopt;
        // A suffix of no bytes, or any suffix of an empty file, selects nothing.
        if (suffix <= 0 || size == 0)
            return ByteRange { 1, 0 };
        // A suffix longer than the file is cut to all of it: "bytes=-5000" of 1000 bytes gives 0
        // to 999.
        return ByteRange { std::max<qsizetype>(0, size - suffix), size - 1 };
    }
    const qsizetype first = firstText.toLongLong(&okFirst);
    const qsizetype last = lastText.isEmpty() ? size - 1 : lastText.toLongLong(&okLast);
    // Only an explicit end before the start counts as malformed. In an open range such as
    // "bytes=1200-" of 1000 bytes, `last` is 999 but the next check handles it.
    if (!okFirst || (!lastText.isEmpty() && (!okLast || last < first)))
        return std::nullopt;
    if (first >= size)
        return ByteRange { 1, 0 };
    return ByteRange { first, std::min(last, size - 1) };
}

TestHttpServer::Reply fileReply(const TestHttpServer::Request& request, const File& file)
{
    using Reply = TestHttpServer::Reply;
    // Starts from the reply in the file's options, so its delay, failure and trickling apply to
    // the file too; status and body are set below.
    Reply reply = file.options.reply;
    if (request.method != "GET" && request.method != "HEAD") {
        reply.status = 405;
        reply.body.clear();
        return reply;
    }
    if (!hasHeaderIn(reply.headers, "Content-Type"))
        reply.withHeader("Content-Type", "application/octet-stream");
    if (file.options.acceptRanges)
        reply.withHeader("Accept-Ranges", "bytes");
    if (!file.options.etag.isEmpty())
        reply.withHeader("ETag", file.options.etag);

    const qsizetype size = file.content.size();
    // With ranges switched off the header is ignored and the whole file goes out with 200.
    const auto range = file.options.acceptRanges ? parseRange(request.header("range"), size) : std::nullopt;
    if (!range) {
        reply.status = 200;
        reply.body = file.content;
    } else if (range->first > range->last) {
        reply.status = 416;
        reply.body.clear();
        reply.withHeader("Content-Range", "bytes */" + QByteArray::number(size));
    } else {
        reply.status = 206;
        // Filled for HEAD as well, because Content-Length is taken from the body's size; the bytes
        // are left out when sending.
        reply.body = file.content.mid(range->first, range->last - range->first + 1);
        reply.withHeader("Content-Range", "bytes " + QByteArray::number(range->first) + '-'
                             + QByteArray::number(range->last) + '/' + QByteArray::number(size));
    }
    return reply;
}

} // namespace

// Shared by the test's thread and the worker's; the mutex guards all the fields.
struct TestHttpServer::State {
    mutable QMutex mutex;
    QList<Reply> queue;
    Handler handler;
    QHash<QString, File> files;
    QList<Request> requests;
    QSet<int> closedConnections;

    void record(const Request& request)
    {
        QMutexLocker lock(&mutex);
        requests.append(request);
    }

    // Queued replies come first, each used once, then the handler, then the files, and last a 404
    // that names the target.
    Reply replyFor(const Request& request)
    {
        QMutexLocker lock(&mutex);
        if (!queue.isEmpty())
            return queue.takeFirst();
        if (handler) {
            // Copied and called without the lock, so a handler can call the server's own methods,
            // which take the same non-recursive mutex. It runs on the worker's thread.
            const Handler current = handler;
            lock.unlock();
            if (auto reply = current(request))
                return *reply;
            // Locked again because the iterator into `files` is used until the reply is built.
            lock.relock();
        }
        const auto file = files.constFind(request.path);
        if (file != files.constEnd())
            return fileReply(request, *file);
        return Reply::text(404, "no reply scripted for " + request.target);
    }
};

// Lives on the server's thread, where its sockets and connection table are used; it reaches the
// test's side through State and the owner's signal.
class TestHttpServer::Worker : public QObject {
public:
    // The QTcpServer is a child of the worker, so moveToThread takes it along.
    Worker(std::shared_ptr<State> state, TestHttpServer* owner)
        : m_state(std::move(state))
        , m_owner(owner)
        , m_server(new QTcpServer(this))
    {
        connect(m_server, &QTcpServer::newConnection, this, &Worker::acceptConnections);
    }

    quint16 listen()
    {
        // Port 0 lets the system pick a free one, so several servers can run side by side.
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            qFatal("TestHttpServer: cannot listen on 127.0.0.1: %s", qPrintable(m_server->errorString()));
        return m_server->serverPort();
    }

private:
    struct Connection {
        int id = 0;
        QByteArray buffer;
        // Set from the moment a request is taken until its reply is finished, which keeps replies
        // in the order of the requests.
        bool busy = false;
    };

    void acceptConnections()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            m_connections[socket] = Connection { ++m_connectionCount, {}, false };
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                {
                    QMutexLocker lock(&m_state->mutex);
                    // The id is noted before the entry is erased, since the entry is what links
                    // the socket to it.
                    m_state->closedConnections.insert(m_connections[socket].id);
                }
                m_connections.erase(socket);
                // Deleted later because this runs inside a signal of the socket itself.
                socket->deleteLater();
            });
        }
    }

    void readFrom(QTcpSocket* socket)
    {
        auto it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        it->second.buffer += socket->readAll();
        serveNext(socket);
    }

    // Called when bytes arrive and again when a reply is finished, so requests sent ahead are
    // served without waiting for more data.
    void serveNext(QTcpSocket* socket)
    {
        auto it = m_connections.find(socket);
        if (it == m_connections.end() || it->second.busy)
            return;
        std::optional<Request> request = takeRequest(it->second.buffer);
        if (!request)
            return;
        it->second.busy = true;
        request->connection = it->second.id;
        // Recorded before a reply is chosen: a handler finds the request in requests(), and
        // waitForRequests can return while the reply is still held back.
        m_state->record(*request);
        // Emitted on the worker's thread, so a directly connected slot runs there and not on the
        // test's.
        Q_EMIT m_owner->requestReceived(*request);
        // takeRequest measures bodies by Content-Length alone, so a request with a transfer
        // encoding gets 501 and uses up no scripted reply.
        const Reply reply = request->header("transfer-encoding").isEmpty()
            ? m_state->replyFor(*request)
            : Reply::text(501, "chunked request bodies are not supported");
        const bool head = request->method == "HEAD";
        const bool close = request->header("connection").compare("close", Qt::CaseInsensitive) == 0
            || closesConnection(reply);
        // With the socket as context, the timer is dropped if the socket is deleted before the
        // delay ends.
        QTimer::singleShot(reply.delay, socket, [this, socket, reply, head, close] {
            answer(socket, reply, head, close);
        });
    }

    // Takes one complete request off the front of the buffer, if there is one.
    static std::optional<Request> takeRequest(QByteArray& buffer)
    {
        // An incomplete request leaves the buffer as it is, and parsing starts over when more
        // bytes come.
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return std::nullopt;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        // Trimming removes the carriage return left by the split, and value() gives an empty
        // string for a missing part.
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append({ lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed() });
        }
        const qsizetype length = request.header("content-length").toLongLong();
        // The 4 is the blank line's "\\r\\n\\r\\n": with headers ending at 40 and a length of 10,
        // 54 bytes must be there. A missing or unreadable length counts as 0.
        if (buffer.size() < headerEnd + 4 + length)
            return std::nullopt;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        // The target holds only path and query, so a host is put in front for QUrl to split them.
        const QUrl url(QString::fromLatin1("http://127.0.0.1") + QString::fromLatin1(request.target));
        request.path = url.path();
        request.query = QUrlQuery(url);
        return request;
    }

    void answer(QTcpSocket* socket, const Reply& reply, bool head, bool close)
    {
        // Raw and endless replies win over `failure`, which is then not looked at.
        if (!reply.raw.isEmpty() || !reply.endless.isEmpty()) {
            answerRaw(socket, reply);
            return;
        }
        switch (reply.failure) {
        case Failure::Reset:
            // abort() drops the connection at once with anything unsent, while
            // disconnectFromHost() first sends what is queued.
            socket->abort();
            return;
        case Failure::Close:
            socket->disconnectFromHost();
            return;
        case Failure::Stall:
            // The connection stays busy, so it is open and silent until the client closes it or
            // the server goes.
            return;
        case Failure::Truncate:
            socket->write(headerBlock(reply));
            // The header announces the whole body unless the reply is chunked: with 100 bytes and
            // truncateAfter 40, the client is told 100 and gets 40.
            socket->write(reply.body.left(reply.truncateAfter));
            socket->disconnectFromHost();
            return;
        case Failure::None:
            break;
        }
        socket->write(headerBlock(reply));
        // HEAD gets the same headers as GET but no body.
        const QByteArray body = head ? QByteArray() : reply.chunked ? chunkedEncoding(reply.body) : reply.body;
        if (reply.trickleBytes > 0)
            trickle(socket, body, reply, close);
        else
            finish(socket, body, close);
    }

    static void answerRaw(QTcpSocket* socket, const Reply& reply)
    {
        // Sent as is, with no status line or headers added.
        socket->write(reply.raw);
        if (reply.endless.isEmpty()) {
            socket->disconnectFromHost();
            return;
        }
        // Topped up as the client reads, so what waits here stays small.
        constexpr qint64 keepQueued = 64 * 1024;
        QByteArray batch;
        // Repeats a short pattern up to at least 16 KiB, to save on writes: 5 bytes become 16385.
        while (batch.size() < keepQueued / 4)
            batch += reply.endless;
        const auto topUp = [socket, batch] {
            // Stops at 64 KiB queued; bytesWritten calls it again once the client has taken some.
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < keepQueued)
                socket->write(batch);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        topUp();
    }

    // Sends a piece, then calls itself by timer with what is left. A body of 10 bytes with
    // trickleBytes 4 goes out as 4, 4 and 2, the last through finish, and the connection stays
    // busy throughout.
    void trickle(QTcpSocket* socket, QByteArray rest, const Reply& reply, bool close)
    {
        if (rest.size() <= reply.trickleBytes) {
            finish(socket, rest, close);
            return;
        }
        socket->write(rest.left(reply.trickleBytes));
        rest.remove(0, reply.trickleBytes);
        QTimer::singleShot(reply.trickleInterval, socket, [this, socket, rest, reply, close] {
            trickle(socket, rest, reply, close);
        });
    }

    void finish(QTcpSocket* socket, const QByteArray& body, bool close)
    {
        socket->write(body);
        if (close) {
            socket->disconnectFromHost();
            return;
        }
        // Looked up again because the connection can have ended, and its entry with it, since the
        // request was taken.
        auto it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        it->second.busy = false;
        serveNext(socket);
    }

    // Sizes are written in hexadecimal: 70000 bytes become a chunk of 65536 (\"10000\"), one of
    // 4464 (\"1170\") and the closing empty one. An empty body is the closing chunk alone.
    static QByteArray chunkedEncoding(const QByteArray& body)
    {
        constexpr qsizetype chunkSize = 64 * 1024;
        QByteArray encoded;
        for (qsizetype at = 0; at < body.size(); at += chunkSize) {
            const QByteArray chunk = body.mid(at, chunkSize);
            encoded += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        return encoded + "0\r\n\r\n";
    }

    static QByteArray headerBlock(const Reply& reply)
    {
        QByteArray block = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        // Headers the reply sets itself go first; its own Content-Length suppresses the computed
        // one, so a test can announce a wrong size.
        for (const auto& [name, value] : reply.headers)
            block += name + ": " + value + "\r\n";
        if (reply.chunked)
            block += "Transfer-Encoding: chunked\r\n";
        else if (!hasHeaderIn(reply.headers, "Content-Length"))
            block += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        return block + "\r\n";
    }

    std::shared_ptr<State> m_state;
    // Stays valid because the owner's destructor deletes the worker before the owner is gone.
    TestHttpServer* m_owner;
    QTcpServer* m_server;
    std::unordered_map<QTcpSocket*, Connection> m_connections;
    int m_connectionCount = 0;
};

// The first header of that name counts, in any case of letters. A missing header and an empty one
// look alike here; hasHeader tells them apart.
QByteArray TestHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool TestHttpServer::Request::hasHeader(const QByteArray& name) const
{
    return hasHeaderIn(headers, name);
}

// A body that is not JSON gives a null document, with no error raised.
QJsonDocument TestHttpServer::Request::json() const
{
    return QJsonDocument::fromJson(body);
}

TestHttpServer::Reply TestHttpServer::Reply::json(int status, const QByteArray& body)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply.withHeader("Content-Type", "application/json");
}

TestHttpServer::Reply TestHttpServer::Reply::text(int status, const QByteArray& body)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply.withHeader("Content-Type", "text/plain; charset=utf-8");
}

TestHttpServer::Reply TestHttpServer::Reply::redirect(int status, const QByteArray& location)
{
    Reply reply;
    reply.status = status;
    return reply.withHeader("Location", location);
}

// `raw` is sent once, then `endless` is repeated for as long as the client stays connected. When
// both are empty, the reply is handled as an ordinary one.
TestHttpServer::Reply TestHttpServer::Reply::rawBytes(const QByteArray& raw, const QByteArray& endless)
{
    Reply reply;
    reply.raw = raw;
    reply.endless = endless;
    return reply;
}

TestHttpServer::Reply TestHttpServer::Reply::failing(Failure failure)
{
    Reply reply;
    reply.failure = failure;
    return reply;
}

// Appends without replacing, so a name given twice is sent twice.
TestHttpServer::Reply& TestHttpServer::Reply::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append({ name, value });
    return *this;
}

TestHttpServer::Reply& TestHttpServer::Reply::withDelay(std::chrono::milliseconds d)
{
    delay = d;
    return *this;
}

TestHttpServer::TestHttpServer(QObject* parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
    , m_thread(new QThread)
{
    m_worker = new Worker(m_state, this);
    m_worker->moveToThread(m_thread);
    m_thread->start();
    // Listening has to happen on the worker's thread, and blocking until it is done means the port
    // is known when the constructor returns.
    QMetaObject::invokeMethod(m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
}

TestHttpServer::~TestHttpServer()
{
    // The worker is deleted on its own thread, together with its server and sockets, and before
    // quit() because the call needs a running event loop.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QUrl TestHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

quint16 TestHttpServer::port() const
{
    return m_port;
}

void TestHttpServer::enqueue(Reply reply)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->queue.append(std::move(reply));
}

// Replaces the previous handler. A handler that returns no reply passes the request on to the
// files.
void TestHttpServer::setHandler(Handler handler)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->handler = std::move(handler);
}

void TestHttpServer::addFile(const QString& path, const QByteArray& content)
{
    addFile(path, content, FileOptions {});
}

void TestHttpServer::addFile(const QString& path, const QByteArray& content, FileOptions options)
{
    QMutexLocker lock(&m_state->mutex);
    // Adding the same path again replaces the file. Requests are matched on the path without the
    // query.
    m_state->files.insert(path, File { content, std::move(options) });
}

QList<TestHttpServer::Request> TestHttpServer::requests() const
{
    QMutexLocker lock(&m_state->mutex);
    // Returns a copy made under the lock, so the caller's list does not change as requests come
    // in.
    return m_state->requests;
}

qsizetype TestHttpServer::requestCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->requests.size();
}

void TestHttpServer::clearRequests()
{
    QMutexLocker lock(&m_state->mutex);
    // Connection numbers go on counting and closed connections stay known.
    m_state->requests.clear();
}

bool TestHttpServer::waitForRequests(qsizetype n, std::chrono::milliseconds timeout)
{
    // qWaitFor keeps this thread's event loop running, so a client living on it can make progress.
    // The count starts again at clearRequests().
    return QTest::qWaitFor([&] { return requestCount() >= n; }, int(timeout.count()));
}

bool TestHttpServer::waitForConnectionClosed(int connection, std::chrono::milliseconds timeout)
{
    return QTest::qWaitFor([&] {
        QMutexLocker lock(&m_state->mutex);
        // Closed ids are kept, so a connection that ended before this call is found at once.
        return m_state->closedConnections.contains(connection);
    }, int(timeout.count()));
}
