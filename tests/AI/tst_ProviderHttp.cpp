/*
 * Sends requests through ProviderHttp::send to servers run inside the test and checks both what
 * reached the server and what came back. A test queues a Reply or sets a handler, then drives the
 * coroutine with awaitTask; the outcome is a Response or a NetworkError, whose text or code is
 * compared. Functions ending in _data fill a table, and Qt Test runs the function of the matching
 * name once for each row. The time-out and the default TLS configuration belong to the whole
 * process, so the tests that change them set them again at their end.
 */
#include "AI/HttpResponseParser.h"
#include "AI/NetworkError.h"
#include "AI/ProviderHttp.h"
#include "AwaitTask.h"
#include "Runtime/ReplySizeLimit.h"
#include "TestHttpServer.h"
#include "TestTlsServer.h"

#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTest>

using Reply = TestHttpServer::Reply;

// QVERIFY, QCOMPARE and QFAIL raise no NetworkError when they fail, so a failed check inside a try
// block is not swallowed by the catch below it. They end only the function they stand in, which is
// why the checks are written in the tests and not in the helpers.
class tst_ProviderHttp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An answer above 16 MB ends its request with a clear error, also one that announces no
    // length and grows past the cap as it arrives; the next request is answered.
    void answersAreCappedAt16MB_data()
    {
        // QFETCH finds a column by this name and its type, so both must match the variable in the
        // test, and each row has to stream its values in the order of the columns.
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("accepted");
        // The bound is inclusive: the maximum itself passes and one byte more fails. Both are
        // tried chunked as well, where the total size is known only by adding up what arrives.
        QTest::newRow("exactly 16 MB") << qsizetype(ReplySizeLimit::maxJsonAnswerBytes) << false << true;
        QTest::newRow("one byte more") << qsizetype(ReplySizeLimit::maxJsonAnswerBytes + 1) << false << false;
        QTest::newRow("chunked, exactly 16 MB") << qsizetype(ReplySizeLimit::maxJsonAnswerBytes) << true << true;
        QTest::newRow("chunked, one byte more") << qsizetype(ReplySizeLimit::maxJsonAnswerBytes + 1) << true << false;
    }

    void answersAreCappedAt16MB()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, chunked);
        QFETCH(bool, accepted);
        TestHttpServer server;
        // Sixteen megabytes of spaces are no valid JSON, yet send accepts them: it hands the body
        // over without parsing it.
        TestHttpServer::Reply big = TestHttpServer::Reply::json(200, QByteArray(size, ' '));
        big.chunked = chunked;
        server.enqueue(big);
        server.enqueue(TestHttpServer::Reply::json(200, "{\"ok\":true}"));
        const QUrl url = server.url().resolved(QUrl(QStringLiteral("/v1/chat")));
        try {
            const auto response = awaitTask(ProviderHttp::send("POST", url, {}, "{}"));
            QVERIFY(accepted);
            QCOMPARE(response.body.size(), size);
        } catch (const NetworkError& error) {
            QVERIFY(!accepted);
            QCOMPARE(error.errorDescription(), "The server's answer was larger than 16 MB.");
        }
        // Also runs after a refused answer, so ending one request for its size must leave nothing
        // behind that spoils the next.
        const auto next = awaitTask(ProviderHttp::send("POST", url, {}, "{}"));
        QCOMPARE(next.statusCode, 200);
        QCOMPARE(next.body, "{\"ok\":true}");
    }

    // An answer that trickles in, one byte well inside the time-out after the other, still ends
    // when the time-out has passed since the request was sent.
    void theTimeOutBoundsTheWholeRequest()
    {
        using namespace std::chrono_literals;
        TestHttpServer server;
        // Sixty bytes at one per 100 ms take about 6 s, far more than the 500 ms allowed, while
        // each gap is only a fifth of it. A timer restarted by arriving data would not fire here.
        TestHttpServer::Reply trickle = TestHttpServer::Reply::json(200, QByteArray(60, ' '));
        trickle.trickleBytes = 1;
        trickle.trickleInterval = 100ms;
        server.setHandler([trickle](const TestHttpServer::Request&) { return std::optional(trickle); });
        ProviderHttp::setTimeout(500ms);
        try {
            awaitTask(ProviderHttp::send("POST", server.url().resolved(QUrl(QStringLiteral("/v1/chat"))), {}, "{}"));
            QFAIL("the trickled answer was waited for");
        } catch (const NetworkError& error) {
            QCOMPARE(error.errorDescription(), "The request timed out.");
        }
        // The setting outlives this test; half a second would otherwise hold for the later ones
        // too, one of which reads a 16 MB body.
        ProviderHttp::setTimeout(60s);
    }

    // A server that sends a header without end, or one that breaks a bound, ends the request
    // at once with a transport failure: the client closes the connection rather than read on.
    void hostileAnswersEndTheRequest_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("failure");
        const QString tooLarge = QStringLiteral("The server's answer had too large a header.");
        const QString invalid = QStringLiteral("The server's answer was not valid HTTP.");
        // In the rows named endless, the second argument is the piece that keeps coming. Such an
        // answer has no end of its own, so the expected text can only come from a bound in the
        // client.
        QTest::newRow("endless header") << Reply::rawBytes("HTTP/1.1 200 OK\r\n", "X-Padding: " + QByteArray(100, 'a') + "\r\n") << tooLarge;
        QTest::newRow("endless header line") << Reply::rawBytes("HTTP/1.1 200 OK\r\nX-Padding: ", "aaaa") << tooLarge;
        QTest::newRow("endless status line") << Reply::rawBytes("HTTP/1.1 200 ", "OK OK ") << tooLarge;
        // Each interim answer is small and complete, so the header bound has to count them
        // together; a count begun anew after each one would not be reached.
        QTest::newRow("endless interim answers") << Reply::rawBytes({}, "HTTP/1.1 100 Continue\r\n\r\n") << tooLarge;
        // header(n) already holds n fields, Content-Length among them, which makes X-Last number n
        // + 1. The row "most fields" further down sends exactly n and is accepted.
        QTest::newRow("one field too many")
            << Reply::rawBytes(header(HttpResponseParser::maxHeaderFields) + "X-Last: 1\r\n\r\n{}") << tooLarge;
        QTest::newRow("one header byte too many") << Reply::rawBytes(paddedHeader(HttpResponseParser::maxHeaderBytes + 1) + "{}") << tooLarge;
        // Zeros keep the chunk size at 0 however many are read, so the cap on the body cannot stop
        // this line; only a limit on the line's own length can.
        QTest::newRow("endless chunk-size line")
            << Reply::rawBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "0000") << invalid;
        // The line break counts towards the limit: 2 bytes for "2;", the maximum less 3 for the
        // x's and 2 for CR LF add up to the maximum plus 1.
        QTest::newRow("chunk-size line one byte too long")
            << Reply::rawBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;"
                               + QByteArray(HttpResponseParser::maxChunkSizeLineBytes - 3, 'x') + "\r\n{}\r\n0\r\n\r\n") << invalid;
        // The chunk of size 0 has ended the body. The fields after it are bounded like a header
        // and reported with the same text.
        QTest::newRow("endless trailer")
            << Reply::rawBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n", "X-Trailer: 1\r\n") << tooLarge;
        QTest::newRow("not HTTP") << Reply::rawBytes("SSH-2.0-OpenSSH_9.6\r\n\r\n") << invalid;
        QTest::newRow("two lengths") << Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}") << invalid;
        // Eight bytes are announced and two arrive. A chunked body is complete only after its
        // chunk of size 0, so a close before that is a lost connection, whereas it is the regular
        // end of an answer with neither length nor chunks.
        QTest::newRow("chunked body cut short")
            << Reply::rawBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n{}") << QStringLiteral("The network connection was lost.");
        // Hexadecimal 1000001 is 16777217, one more than the 16777216 bytes of 16 MB, so a single
        // chunk size is enough to break the cap.
        QTest::newRow("chunked body over 16 MB")
            << Reply::rawBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000001\r\n", " ")
            << QStringLiteral("The server's answer was larger than 16 MB.");
    }

    void hostileAnswersEndTheRequest()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, failure);
        TestHttpServer server;
        server.enqueue(reply);
        try {
            awaitTask(ProviderHttp::send("POST", server.url().resolved(QUrl(QStringLiteral("/v1/chat"))), {}, "{}"));
            QFAIL("the answer was accepted");
        } catch (const NetworkError& error) {
            QCOMPARE(error.errorDescription(), failure);
        }
        // The error alone does not prove that reading stopped, so the server's side of the
        // connection is checked as well.
        QVERIFY(server.waitForConnectionClosed(server.requests().constFirst().connection));
    }

    // Answers framed in each way HTTP/1.1 allows are read whole, up to the bounds themselves.
    void answersAreReadAsFramed_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray chunkedHeader = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        // The bytes "more" follow the two that were announced; they must neither lengthen the body
        // nor delay its end.
        QTest::newRow("by length") << QByteArray("POST") << Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", "more") << 200
                                   << QByteArray("{}");
        // Chunk sizes are hexadecimal: 6 covers the opening up to and including the space, A the
        // ten bytes from the quote before b to the closing brace, 16 in all. The extension after
        // the semicolon and the trailer leave no trace in the body.
        QTest::newRow("chunked") << QByteArray("POST")
                                 << Reply::rawBytes(chunkedHeader + "6;name=value\r\n{\"a\": \r\nA\r\n\"bcdefgh\"}\r\n0\r\nX-Trailer: 1\r\n\r\n", "more")
                                 << 200 << QByteArray("{\"a\": \"bcdefgh\"}");
        QTest::newRow("until the close") << QByteArray("POST") << Reply::rawBytes("HTTP/1.1 200 OK\r\n\r\n{\"a\": 1}") << 200
                                         << QByteArray("{\"a\": 1}");
        QTest::newRow("until the close, 16 MB")
            << QByteArray("POST") << Reply::rawBytes("HTTP/1.1 200 OK\r\n\r\n" + QByteArray(ReplySizeLimit::maxJsonAnswerBytes, ' '))
            << 200 << QByteArray(ReplySizeLimit::maxJsonAnswerBytes, ' ');
        // 100 and 103 have no body, so another status line follows each of their blank lines. The
        // status reported is that of the final answer, 201.
        QTest::newRow("after interim answers")
            << QByteArray("POST")
            << Reply::rawBytes("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}")
            << 201 << QByteArray("{}");
        QTest::newRow("no body after 204") << QByteArray("POST") << Reply::rawBytes("HTTP/1.1 204 No Content\r\n\r\n", "more") << 204
                                           << QByteArray();
        // An answer to HEAD may state a length without sending a body, so the nine bytes must not
        // be waited for, nor "more" be taken for them.
        QTest::newRow("no body after HEAD") << QByteArray("HEAD") << Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", "more")
                                            << 200 << QByteArray();
        QTest::newRow("most fields") << QByteArray("POST") << Reply::rawBytes(header(HttpResponseParser::maxHeaderFields) + "\r\n{}") << 200
                                     << QByteArray("{}");
        QTest::newRow("largest header") << QByteArray("POST") << Reply::rawBytes(paddedHeader(HttpResponseParser::maxHeaderBytes) + "{}")
                                        << 200 << QByteArray("{}");
        // Two liberties at once: lines end in a bare line feed, and the status line stops after
        // the code, without a reason phrase.
        QTest::newRow("line feeds alone") << QByteArray("POST") << Reply::rawBytes("HTTP/1.1 200\nContent-Length: 2\n\n{}") << 200
                                          << QByteArray("{}");
    }

    void answersAreReadAsFramed()
    {
        QFETCH(QByteArray, method);
        QFETCH(Reply, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        TestHttpServer server;
        server.enqueue(reply);
        const auto response = awaitTask(ProviderHttp::send(method, server.url().resolved(QUrl(QStringLiteral("/v1/chat"))), {}, "{}"));
        QCOMPARE(response.statusCode, status);
        QCOMPARE(response.body.size(), body.size());
        QCOMPARE(response.body, body);
    }

    // One request per connection, its body framed by its length, and an answer asked for as it is.
    void theRequestIsSentAsIs()
    {
        TestHttpServer server;
        server.enqueue(TestHttpServer::Reply::json(200, "{}"));
        const QUrl url = server.url().resolved(QUrl(QStringLiteral("/v1/chat?alt=json")));
        awaitTask(ProviderHttp::send("POST", url, { { "Authorization", "Bearer k" } }, "{\"a\":1}"));
        const TestHttpServer::Request request = server.requests().constFirst();
        QCOMPARE(request.method, "POST");
        QCOMPARE(request.target, "/v1/chat?alt=json");
        QCOMPARE(request.header("host"), "127.0.0.1:" + QByteArray::number(server.port()));
        QCOMPARE(request.header("connection"), "close");
        // {"a":1} is seven bytes. As this length frames the body, there must be no
        // transfer-encoding beside it.
        QCOMPARE(request.header("content-length"), "7");
        QCOMPARE(request.header("authorization"), "Bearer k");
        QCOMPARE(request.body, "{\"a\":1}");
        QVERIFY(!request.hasHeader("accept-encoding"));
        QVERIFY(!request.hasHeader("transfer-encoding"));
    }

    // A header with a line break in it would send headers nobody wrote: nothing is sent.
    void headersWithLineBreaksAreNotSent()
    {
        TestHttpServer server;
        try {
            awaitTask(ProviderHttp::send("GET", server.url(), { { "Authorization", "Bearer k\r\nX-Injected: 1" } }));
            QFAIL("the request was sent");
        } catch (const NetworkError& error) {
            QCOMPARE(error.errorDescription(), "The network request failed.");
        }
        QCOMPARE(server.requestCount(), 0);
    }

    // A GET follows a redirect within its origin, never to another one (the key would go with
    // it), and not for ever; any other method gets the redirect itself back.
    void redirects_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("location");  // "{same}" or "{other}" stand for the servers' addresses
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("failure");
        // An empty failure means that a response with the given status is expected. Where a
        // failure is given, the status of 0 is not looked at.
        QTest::newRow("GET, same origin") << QByteArray("GET") << QStringLiteral("{same}/moved") << 200 << QString();
        QTest::newRow("GET, relative") << QByteArray("GET") << QStringLiteral("/moved") << 200 << QString();
        QTest::newRow("GET, other origin") << QByteArray("GET") << QStringLiteral("{other}/moved") << 0
                                           << QStringLiteral("The server redirected the request to another address, which is not followed.");
        // /start redirects to itself, so only a limit on the number of redirects ends this row.
        QTest::newRow("GET, in a circle") << QByteArray("GET") << QStringLiteral("/start") << 0 << QStringLiteral("Too many HTTP redirects.");
        QTest::newRow("POST, same origin") << QByteArray("POST") << QStringLiteral("{same}/moved") << 307 << QString();
        QTest::newRow("POST, other origin") << QByteArray("POST") << QStringLiteral("{other}/moved") << 307 << QString();
    }

    void redirects()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, location);
        QFETCH(int, status);
        QFETCH(QString, failure);
        TestHttpServer server;
        TestHttpServer other;
        // The other server would answer with 200, so a redirect wrongly followed shows up both as
        // a response and in the request count at the end.
        other.setHandler([](const TestHttpServer::Request&) { return std::optional(TestHttpServer::Reply::json(200, "{\"at\":\"other\"}")); });
        // The addresses are known only once the servers exist, so the table holds placeholders
        // that are filled in here, on a copy because replace changes the string it is called on.
        const QByteArray target = QString(location)
                                      .replace(QStringLiteral("{same}"), server.url().toString())
                                      .replace(QStringLiteral("{other}"), other.url().toString())
                                      .toUtf8();
        // A handler instead of a queue, since the number of requests depends on the row: one for a
        // POST, two for a GET that is followed, more in the circle.
        server.setHandler([target](const TestHttpServer::Request& request) {
            if (request.path == QStringLiteral("/moved"))
                return std::optional(TestHttpServer::Reply::json(200, "{\"at\":\"moved\"}"));
            return std::optional(TestHttpServer::Reply::redirect(307, target));
        });
        try {
            const auto response = awaitTask(ProviderHttp::send(method, server.url().resolved(QUrl(QStringLiteral("/start"))), {}, {}));
            QVERIFY2(failure.isEmpty(), "the redirect was followed");
            QCOMPARE(response.statusCode, status);
            if (status == 200)
                QCOMPARE(response.body, "{\"at\":\"moved\"}");
        } catch (const NetworkError& error) {
            // In rows that expect a response, failure is empty, so an unexpected error fails this
            // comparison and its text is shown.
            QCOMPARE(error.errorDescription(), failure);
        }
        QCOMPARE(other.requestCount(), 0);
    }

    // Stop ends a request whose answer is still to come: the connection is closed.
    void cancellingClosesTheConnection()
    {
        TestHttpServer server;
        server.enqueue(Reply::stalled());
        const auto cancel = std::make_shared<CancelHandle>();
        // The task starts running at once, before it is awaited. Waiting for the request to arrive
        // comes before the cancel, as otherwise nothing might have been sent that could be ended.
        QCoro::Task<ProviderHttp::Response> request = ProviderHttp::send("GET", server.url(), {}, {}, cancel);
        QVERIFY(server.waitForRequests(1));
        cancel->cancel();
        // Checked before the task is awaited, so the close must follow from the cancel and not
        // from collecting the result.
        QVERIFY(server.waitForConnectionClosed(server.requests().constFirst().connection));
        try {
            awaitTask(std::move(request));
            QFAIL("the cancelled request was answered");
        } catch (const NetworkError& error) {
            QCOMPARE(error.code(), QNetworkReply::OperationCanceledError);
        }
    }

    // https is answered only by a server whose certificate a trusted authority signed for the
    // very name asked for.
    void certificatesAreChecked_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("answered");
        QTest::newRow("trusted, its name") << true << QStringLiteral("localhost") << true;
        // The certificate is trusted just as in the row above and only the host in the URL
        // differs: a known signer does not make up for a wrong name.
        QTest::newRow("trusted, another name") << true << QStringLiteral("127.0.0.1") << false;
        QTest::newRow("self-signed") << false << QStringLiteral("localhost") << false;
    }

    void certificatesAreChecked()
    {
        QFETCH(bool, trusted);
        QFETCH(QString, host);
        QFETCH(bool, answered);
        const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
        // The guard also runs when a failed check leaves the function early, so the added
        // authority cannot make the self-signed row pass. It reads system by reference, which
        // works because system is declared first and destroyed last.
        const auto restore = qScopeGuard([&system] { QSslConfiguration::setDefaultConfiguration(system); });
        if (trusted) {
            QSslConfiguration trusting = system;
            trusting.addCaCertificate(TestTlsServer::certificate());
            QSslConfiguration::setDefaultConfiguration(trusting);
        }
        TestTlsServer server("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n{\"tls\":true}");
        try {
            const auto response = awaitTask(ProviderHttp::send("GET", server.url(host).resolved(QUrl(QStringLiteral("/v1/models"))), {}));
            QVERIFY2(answered, "an unchecked server was answered");
            QCOMPARE(response.body, "{\"tls\":true}");
            QCOMPARE(server.requestCount(), 1);
        } catch (const NetworkError& error) {
            QVERIFY2(!answered, qPrintable(error.errorDescription()));
            QCOMPARE(error.errorDescription(), "An SSL error has occurred and a secure connection to the server cannot be made.");
            // The handshake has to fail before the request is written, so its headers, which may
            // hold a key, do not reach the server.
            QCOMPARE(server.requestCount(), 0);
        }
    }

private:
    // A status line and `fields` fields, the last giving the body's length of 2; no blank line.
    static QByteArray header(int fields)
    {
        QByteArray block = "HTTP/1.1 200 OK\r\n";
        // Starting at 1 leaves room for Content-Length: header(3) gives X-Field-1, X-Field-2 and
        // Content-Length. Callers add the blank line, or one more field before it.
        for (int i = 1; i < fields; ++i)
            block += "X-Field-" + QByteArray::number(i) + ": " + QByteArray::number(i) + "\r\n";
        return block + "Content-Length: 2\r\n";
    }

    // A whole header of exactly `bytes` bytes (its blank line included) announcing a body of 2.
    static QByteArray paddedHeader(qsizetype bytes)
    {
        const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Padding: ";
        // start is 47 bytes and the two line breaks are 4, so asking for 100 gives 49 bytes of
        // padding. The least possible is 51; a smaller number leaves the padding empty and the
        // header at 51.
        return start + QByteArray(bytes - start.size() - 4, 'a') + "\r\n\r\n";
    }
};

QTEST_GUILESS_MAIN(tst_ProviderHttp)
#include "tst_ProviderHttp.moc"
