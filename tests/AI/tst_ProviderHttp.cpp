#include "AI/NetworkError.h"
#include "AI/ProviderHttp.h"
#include "AwaitTask.h"
#include "Runtime/ReplySizeLimit.h"
#include "SettleHttpThread.h"
#include "TestHttpServer.h"

#include <QTest>

class tst_ProviderHttp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An answer above 16 MB ends its request with a clear error, also one that announces no
    // length and grows past the cap as it arrives; the next request is answered.
    void answersAreCappedAt16MB_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("accepted");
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
        ProviderHttp::setTimeout(60s);
    }

    void cleanupTestCase() { QVERIFY(settleHttpThread()); }
};

QTEST_GUILESS_MAIN(tst_ProviderHttp)
#include "tst_ProviderHttp.moc"
