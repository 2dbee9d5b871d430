/*
 * Checks the HTTP test server from the outside, with a real Qt network client. Each test starts
 * its own server, gives it queued replies, a handler or a file, sends requests through send(), and
 * compares what the client received, in some tests also what the server recorded. send() blocks
 * until the reply finishes or its wait runs out, so requests go out strictly one after another,
 * which the checks on reply order and connection reuse rely on. The network manager is shared by
 * the tests, so a setting changed on it must be put back.
 */
#include "TestHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

class tst_TestHttpServer : public QObject {
    Q_OBJECT

private:
    QNetworkAccessManager m_network;

    // Sends one request and runs the event loop until the reply finishes, for at most 5 s. The
    // caller owns the reply, which may carry an error or, after the wait runs out, be unfinished.
    std::unique_ptr<QNetworkReply> send(const QByteArray& verb, const QUrl& url, const QByteArray& body = {},
                                        const QList<QPair<QByteArray, QByteArray>>& headers = {})
    {
        QNetworkRequest request(url);
        // Shorter than the 5 s wait below, so a server that goes silent ends the reply with an
        // error while send() is still waiting.
        request.setTransferTimeout(2000);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        std::unique_ptr<QNetworkReply> reply(verb == "HEAD" ? m_network.head(request)
                                                            : m_network.sendCustomRequest(request, verb, body));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // wait() looks for a new signal, so on a reply that has already finished it would sit out
        // the full 5 s.
        if (!reply->isFinished())
            finished.wait(5000);
        return reply;
    }

    static int status(const QNetworkReply& reply)
    {
        return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

private Q_SLOTS:
    // Two replies are queued for three requests: the first two get them in order, and the third
    // finds the queue empty with no handler set, which gives 404.
    void recordsRequestsAndPlaysQueuedRepliesInOrder()
    {
        TestHttpServer server;
        server.enqueue(TestHttpServer::Reply::json(201, "{\"a\":1}").withHeader("X-Test", "yes"));
        server.enqueue(TestHttpServer::Reply::text(500, "boom"));

        QUrl url = server.url();
        url.setPath(QStringLiteral("/v1/chat"));
        url.setQuery(QStringLiteral("x=1&y=two%20words"));
        auto first = send("POST", url, "{\"q\":true}", { { "Authorization", "Bearer k" }, { "Content-Type", "application/json" } });
        QCOMPARE(status(*first), 201);
        QCOMPARE(first->rawHeader("X-Test"), QByteArray("yes"));
        QCOMPARE(first->readAll(), QByteArray("{\"a\":1}"));

        auto second = send("GET", server.url().resolved(QUrl(QStringLiteral("/other"))));
        QCOMPARE(status(*second), 500);
        auto third = send("GET", server.url().resolved(QUrl(QStringLiteral("/nothing"))));
        QCOMPARE(status(*third), 404);

        const auto requests = server.requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].path, QStringLiteral("/v1/chat"));
        // The query was sent as two%20words and is compared decoded, with a real space.
        QCOMPARE(requests[0].query.queryItemValue(QStringLiteral("y"), QUrl::FullyDecoded), QStringLiteral("two words"));
        // Looked up in lower case although it was sent as Authorization: header names match
        // regardless of case.
        QCOMPARE(requests[0].header("authorization"), QByteArray("Bearer k"));
        QVERIFY(requests[0].json().object().value(QStringLiteral("q")).toBool());
        QCOMPARE(requests[1].method, QByteArray("GET"));
        QVERIFY(requests[1].body.isEmpty());
    }

    // The queue goes before the handler: "one" gets the queued reply although the handler knows
    // /echo, and "two" reaches the handler. A handler that returns nullopt leaves the request to
    // the 404.
    void handlerAnswersWhenQueueIsEmpty()
    {
        TestHttpServer server;
        server.setHandler([](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
            if (request.path == QStringLiteral("/echo"))
                return TestHttpServer::Reply::text(200, request.body);
            return std::nullopt;
        });
        server.enqueue(TestHttpServer::Reply::text(202, "queued"));
        QCOMPARE(send("POST", server.url().resolved(QUrl(QStringLiteral("/echo"))), "one")->readAll(), QByteArray("queued"));
        QCOMPARE(send("POST", server.url().resolved(QUrl(QStringLiteral("/echo"))), "two")->readAll(), QByteArray("two"));
        QCOMPARE(status(*send("GET", server.url().resolved(QUrl(QStringLiteral("/else"))))), 404);
    }

    // The file has ten bytes, at offsets 0 to 9. A suffix of 3 therefore means 7-9, and an end of
    // 99 is cut to 9. A start of 10 is the first one past the end and gives 416, with only the
    // size in Content-Range. Several ranges, or ranges turned off, give the whole file with 200.
    void servesByteRanges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<bool>("acceptRanges");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentRange");

        QTest::newRow("none") << QByteArray() << true << 200 << QByteArray("0123456789") << QByteArray();
        QTest::newRow("closed") << QByteArray("bytes=2-4") << true << 206 << QByteArray("234") << QByteArray("bytes 2-4/10");
        QTest::newRow("open") << QByteArray("bytes=7-") << true << 206 << QByteArray("789") << QByteArray("bytes 7-9/10");
        QTest::newRow("suffix") << QByteArray("bytes=-3") << true << 206 << QByteArray("789") << QByteArray("bytes 7-9/10");
        QTest::newRow("past end clipped") << QByteArray("bytes=8-99") << true << 206 << QByteArray("89") << QByteArray("bytes 8-9/10");
        QTest::newRow("unsatisfiable") << QByteArray("bytes=10-") << true << 416 << QByteArray() << QByteArray("bytes */10");
        QTest::newRow("several ranges") << QByteArray("bytes=0-1,4-5") << true << 200 << QByteArray("0123456789") << QByteArray();
        QTest::newRow("ranges off") << QByteArray("bytes=2-4") << false << 200 << QByteArray("0123456789") << QByteArray();
    }

    void servesByteRanges()
    {
        QFETCH(QByteArray, range);
        QFETCH(bool, acceptRanges);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentRange);

        TestHttpServer server;
        TestHttpServer::FileOptions options;
        options.acceptRanges = acceptRanges;
        options.etag = "\"v1\"";
        server.addFile(QStringLiteral("/org/model/resolve/main/weights.bin"), "0123456789", options);
        QList<QPair<QByteArray, QByteArray>> headers;
        // The "none" row must send no Range header at all, not an empty one.
        if (!range.isEmpty())
            headers.append({ "Range", range });
        auto reply = send("GET", server.url().resolved(QUrl(QStringLiteral("/org/model/resolve/main/weights.bin"))), {}, headers);
        // The fetched column hides the member function of the same name, hence this->.
        QCOMPARE(this->status(*reply), status);
        QCOMPARE(reply->readAll(), body);
        QCOMPARE(reply->rawHeader("Content-Range"), contentRange);
        QCOMPARE(reply->rawHeader("ETag"), QByteArray("\"v1\""));

        // Sent without a Range header, so the length is the whole file's 10 in every row, whatever
        // range the GET asked for.
        auto head = send("HEAD", server.url().resolved(QUrl(QStringLiteral("/org/model/resolve/main/weights.bin"))));
        QCOMPARE(head->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 10);
    }

    void failuresReachTheClient_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("error");
        QTest::newRow("reset") << int(TestHttpServer::Failure::Reset) << int(QNetworkReply::RemoteHostClosedError);
        QTest::newRow("close") << int(TestHttpServer::Failure::Close) << int(QNetworkReply::RemoteHostClosedError);
        QTest::newRow("truncate") << int(TestHttpServer::Failure::Truncate) << int(QNetworkReply::RemoteHostClosedError);
        // Here the connection stays open, so it is the transfer timeout set in send() that ends
        // the request, and Qt reports that as a cancelled operation rather than a closed
        // connection.
        QTest::newRow("stall") << int(TestHttpServer::Failure::Stall) << int(QNetworkReply::OperationCanceledError);
    }

    void failuresReachTheClient()
    {
        QFETCH(int, failure);
        QFETCH(int, error);
        TestHttpServer server;
        // Served by a handler, not queued: a queued reply would be used up by the first request,
        // and a repeated one would get 404 instead of the failure.
        auto reply = TestHttpServer::Reply::text(200, "0123456789");
        reply.failure = TestHttpServer::Failure(failure);
        reply.truncateAfter = 4;
        // The network stack sends a request again once when a connection drops before any answer.
        server.setHandler([reply](const TestHttpServer::Request&) { return std::optional(reply); });
        auto answer = send("GET", server.url());
        QVERIFY(answer->isFinished());
        QCOMPARE(int(answer->error()), error);
    }

    void delaysAndTricklesReplies()
    {
        TestHttpServer server;
        auto reply = TestHttpServer::Reply::text(200, "abcdefgh").withDelay(150ms);
        reply.trickleBytes = 3;
        reply.trickleInterval = 50ms;
        server.enqueue(reply);
        QElapsedTimer clock;
        clock.start();
        auto answer = send("GET", server.url());
        QCOMPARE(answer->readAll(), QByteArray("abcdefgh"));
        // Eight bytes in pieces of 3, 3 and 2 leave two pauses of 50 ms, which with the 150 ms
        // delay makes 250 ms. The bound of 240 allows for timers that fire slightly early.
        QVERIFY(clock.elapsed() >= 240);
    }

    void connectionCloseEndsTheConnection()
    {
        TestHttpServer server;
        server.enqueue(TestHttpServer::Reply::text(200, "a"));
        server.enqueue(TestHttpServer::Reply::text(200, "b").withHeader("Connection", "close"));
        server.enqueue(TestHttpServer::Reply::text(200, "c"));
        for (const char* expected : { "a", "b", "c" })
            QCOMPARE(send("GET", server.url())->readAll(), QByteArray(expected));
        const auto requests = server.requests();
        // The first two requests share a connection kept alive between them. The second reply
        // carries Connection: close, so the third request has to open another.
        QCOMPARE(requests[1].connection, requests[0].connection);
        QVERIFY(requests[2].connection != requests[1].connection);
    }

    void redirectsCarryTheLocation()
    {
        TestHttpServer server;
        server.enqueue(TestHttpServer::Reply::redirect(302, "http://elsewhere.invalid/x"));
        // With redirects left to the caller, the client stops at the 302 and never tries to reach
        // the target host.
        m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        auto reply = send("GET", server.url());
        // Put back before the comparisons, because a failing QCOMPARE returns from the function
        // and would leave the manual policy to later tests.
        m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        QCOMPARE(status(*reply), 302);
        QCOMPARE(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl(), QUrl(QStringLiteral("http://elsewhere.invalid/x")));
    }
};

// The client and server need an event loop but no display, so the variant without a GUI
// application is enough.
QTEST_GUILESS_MAIN(tst_TestHttpServer)
#include "tst_TestHttpServer.moc"
