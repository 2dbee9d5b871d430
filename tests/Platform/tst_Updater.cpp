/*
 * Runs Updater against a local HTTP server and compares the outcome, error text and request count
 * of its checks. init() and cleanup() give each test function, and each data row, a server of its
 * own. A typical test queues replies, builds an Updater with the feed's address and the current
 * version 1.4, and awaits check(). The tests about long waits first replace Platform's main
 * scheduler with a ManualScheduler, advance its clock by hand and reset the scheduler to null at
 * the end.
 */
#include "AwaitTask.h"
#include "TestHttpServer.h"

#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "Platform/Updater.h"

#include <QTest>

using namespace std::chrono_literals;
using Reply = TestHttpServer::Reply;
using Outcome = UpdateCheck::Outcome;

namespace {

// Builds the feed's JSON by joining strings: feed("2.1") has the version "2.1" and the
// displayVersion "2.1 (fresh)". Nothing is escaped, so the arguments must not contain quotes or
// backslashes.
QByteArray feed(const QByteArray& version, const QByteArray& page = "https://quorvel.example/download")
{
    return "{\"version\":\"" + version + "\",\"displayVersion\":\"" + version + " (fresh)\",\"downloadPage\":\"" + page + "\"}";
}

} // namespace

class tst_Updater : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;

    // Valid only between init() and cleanup(), while m_server exists.
    QUrl feedURL() const { return QUrl(m_server->url().toString() + QStringLiteral("/feed.json")); }

private Q_SLOTS:
    // QTest calls this before each data row too, so queued replies and request counts never carry
    // over.
    void init() { m_server = std::make_unique<TestHttpServer>(); }
    void cleanup() { m_server.reset(); }

    void versions_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("order"); // 2: no version
        // The second part decides, 1 against 0, although the left version has fewer parts.
        QTest::newRow("newer minor") << "2.1" << "2.0.9" << 1;
        QTest::newRow("missing parts are 0") << "1.2" << "1.2.0" << 0;
        // As text "1.10" would sort before "1.9"; as numbers, 10 is greater than 9.
        QTest::newRow("numeric, not text") << "1.10" << "1.9" << 1;
        QTest::newRow("older") << "0.9" << "1.0" << -1;
        QTest::newRow("pre-release") << "1.2-beta" << "1.1" << 2;
        QTest::newRow("empty") << "" << "1.0" << 2;
    }
    void versions()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, order);
        const std::optional<int> compared = Updater::compareVersions(left, right);
        // A real comparison gives -1, 0 or 1 in these rows, so 2 is free to stand for the empty
        // optional.
        QCOMPARE(compared.value_or(2), order);
    }

    void feeds_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("error");
        const QString noPage = "The update feed names no secure download page.";
        QTest::newRow("newer") << Reply::json(200, feed("2.1")) << int(Outcome::found) << "";
        // The updater runs as "1.4", so this row also needs the missing third part to count as 0.
        QTest::newRow("same") << Reply::json(200, feed("1.4.0")) << int(Outcome::upToDate) << "";
        QTest::newRow("older") << Reply::json(200, feed("1.3.9")) << int(Outcome::upToDate) << "";
        QTest::newRow("404") << Reply::text(404, "gone") << int(Outcome::failed) << "The update server answered HTTP 404.";
        QTest::newRow("not JSON") << Reply::text(200, "<html>") << int(Outcome::failed) << "The update feed does not name a version.";
        QTest::newRow("1.2-beta") << Reply::json(200, feed("1.2-beta")) << int(Outcome::failed) << "The update feed does not name a version.";
        // Spaces after the object are still valid JSON, and 2.1 is newer than 1.4, so only the
        // size can make this row fail.
        QTest::newRow("70 KiB") << Reply::json(200, feed("2.1") + QByteArray(70 * 1024, ' ')) << int(Outcome::failed)
                                << "The update feed is larger than it may be.";
        // In this row and the next two the version is newer than 1.4, so the scheme of the
        // download page alone decides the failure.
        QTest::newRow("http page") << Reply::json(200, feed("2.1", "http://x")) << int(Outcome::failed) << noPage;
        QTest::newRow("javascript page") << Reply::json(200, feed("2.1", "javascript:alert(1)")) << int(Outcome::failed) << noPage;
        QTest::newRow("file page") << Reply::json(200, feed("2.1", "file:///etc/passwd")) << int(Outcome::failed) << noPage;
        // Leads to another host over plain http and is refused, whereas the relative redirects in
        // redirectsAreFollowedThreeTimesAtMost() stay on the test server and are followed.
        QTest::newRow("redirect to http elsewhere") << Reply::redirect(302, "http://quorvel.example/feed.json") << int(Outcome::failed)
                                                    << "The update feed may only be reached over https.";
    }
    void feeds()
    {
        QFETCH(Reply, reply);
        QFETCH(int, outcome);
        QFETCH(QString, error);
        m_server->enqueue(reply);
        Updater updater(feedURL(), QStringLiteral("1.4"));
        const UpdateCheck result = awaitTask(updater.check());
        // The outcome travels through the test data as an int, so it is compared as one.
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(result.error, error);
        // Only the row "newer" expects found, so the version and page can be fixed values here.
        if (result.outcome == Outcome::found) {
            QCOMPARE(result.shownVersion(), QStringLiteral("2.1 (fresh)"));
            QCOMPARE(result.downloadPage, QUrl("https://quorvel.example/download"));
        }
    }

    void aStalledFeedTimesOutAndTheNextCheckRuns()
    {
        // Replies are used in the order they were queued: the first check gets the stalled one,
        // the second the good feed.
        m_server->enqueue(Reply::stalled());
        m_server->enqueue(Reply::json(200, feed("2.1")));
        Updater updater(feedURL(), QStringLiteral("1.4"));
        updater.setTransferTimeout(300ms);
        QCOMPARE(awaitTask(updater.check()).error, QStringLiteral("The update server did not answer in time."));
        // A check that timed out must not go on counting as running, or the next one would be
        // refused.
        QVERIFY(updater.canCheckForUpdates());
        QCOMPARE(awaitTask(updater.check()).outcome, Outcome::found);
    }

    // A server that keeps the answer coming slowly is ended by the whole check's time-out.
    void aSlowAnswerEndsAtTheTimeOut()
    {
        auto scheduler = std::make_unique<ManualScheduler>();
        // Ownership moves to Platform below; this plain pointer is kept to advance the clock.
        ManualScheduler* manual = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
        m_server->enqueue(Reply::stalled());
        Updater updater(feedURL(), QStringLiteral("1.4"));
        // 600 s of real time will not pass during the test, so it has to be the manual clock that
        // ends the check.
        updater.setTransferTimeout(600s);
        UpdateCheck result;
        bool done = false;
        // The coroutine starts at once and runs on after this statement. It takes references as
        // parameters, which are kept in its frame; captures would go with the temporary lambda.
        // The three variables must outlive it.
        [](Updater& updater, UpdateCheck& result, bool& done) -> QCoro::Task<> {
            result = co_await updater.check();
            done = true;
        }(updater, result, done);
        // The request must have reached the server before the clock moves, so that the time-out
        // meets a check that is waiting for its answer.
        QTRY_COMPARE(m_server->requestCount(), 1);
        // 599 s is just short of the limit and 1 s more reaches it exactly, which pins the
        // time-out to 600 s from both sides.
        manual->advance(599s);
        QVERIFY(!done);
        manual->advance(1s);
        QTRY_VERIFY(done);
        QCOMPARE(result.error, QStringLiteral("The update server did not answer in time."));
        Platform::setMainScheduler(nullptr);
    }

    void redirectsAreFollowedThreeTimesAtMost()
    {
        // The first request and three followed redirects make four requests, each answered with a
        // redirect. The fourth redirect is refused, so no fifth request is sent.
        for (int i = 0; i < 4; ++i)
            m_server->enqueue(Reply::redirect(302, "/feed.json"));
        Updater updater(feedURL(), QStringLiteral("1.4"));
        QCOMPARE(awaitTask(updater.check()).error, QStringLiteral("The update feed redirects too often."));
        QCOMPARE(m_server->requestCount(), 4);
    }

    void oneCheckAtATimeAndNoneWithoutAFeed()
    {
        // The delay keeps the first check running while the second is tried.
        m_server->enqueue(Reply::json(200, feed("2.1")).withDelay(200ms));
        Updater updater(feedURL(), QStringLiteral("1.4"));
        // The task starts when it is created, so the updater is busy before anything awaits it.
        QCoro::Task<UpdateCheck> first = updater.check();
        QVERIFY(!updater.canCheckForUpdates());
        QCOMPARE(awaitTask(updater.check()).error, QStringLiteral("A check for updates is already running."));
        QCOMPARE(awaitTask(std::move(first)).outcome, Outcome::found);
        // A single request shows that the refused check never reached the server.
        QCOMPARE(m_server->requestCount(), 1);

        // With an empty feed address, check() still returns a result, a failed one, even though
        // canCheckForUpdates() is false.
        Updater none(QUrl(), QStringLiteral("1.4"));
        QVERIFY(!none.canCheckForUpdates());
        QCOMPARE(awaitTask(none.check()).outcome, Outcome::failed);
    }

    void automaticChecksRunHourlyWhileOn()
    {
        auto scheduler = std::make_unique<ManualScheduler>();
        ManualScheduler* manual = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
        // A handler answers however many requests come, so a surplus check would show in the
        // request count.
        m_server->setHandler([](const TestHttpServer::Request&) { return std::optional(Reply::json(200, feed("2.1"))); });
        Updater updater(feedURL(), QStringLiteral("1.4"));
        QList<UpdateCheck> found;
        connect(&updater, &Updater::scheduledCheckFinished, this, [&](const UpdateCheck& result) { found.append(result); });

        updater.setAutomaticChecks(true);
        // Switching the checks on does not start one at once: the first is due after a full hour,
        // at 3600 s.
        manual->advance(3599s);
        QCOMPARE(m_server->requestCount(), 0);
        manual->advance(1s);
        // The answer comes over a real socket, so the test waits for the first check to end before
        // it moves the clock by another hour.
        QTRY_COMPARE(found.size(), 1);
        QCOMPARE(found.first().version, QStringLiteral("2.1"));
        manual->advance(3600s);
        QTRY_COMPARE(found.size(), 2);

        updater.setAutomaticChecks(false);
        // Two more hours would bring two more checks if switching off had left the timer going.
        manual->advance(7200s);
        QCOMPARE(m_server->requestCount(), 2);
        Platform::setMainScheduler(nullptr);
    }
};

QTEST_GUILESS_MAIN(tst_Updater)
#include "tst_Updater.moc"
