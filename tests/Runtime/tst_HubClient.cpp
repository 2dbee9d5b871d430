/*
 * Runs a HubClient against a local HTTP server and a temporary folder, and checks its file
 * listings, resumable downloads, partial files and errors. A test registers or queues replies on
 * the server, which the client finds through HF_ENDPOINT, runs a listing or a snapshot to its end,
 * and then compares the result, the files on disk and the requests the server noted. addFile
 * collects entries in m_listing and serveListing publishes them, so the listing has to be served
 * after the last file is added. init gives each test and each data row a new server and folder;
 * destroying the server in the middle of a test stands for an unreachable hub.
 */
#include "TestHttpServer.h"
#include "AwaitTask.h"
#include "TestFiles.h"

#include "Runtime/HubClient.h"
#include "Runtime/HubError.h"
#include "Runtime/ReplySizeLimit.h"
#include "Platform/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The server paths in the tests spell out org/name by hand, so a change here has to be made in
// them too.
const QString repoId = QStringLiteral("org/name");

// A byte depends on its index alone, so pattern(19'000) is a true prefix of pattern(20'000). The i
// / 251 term breaks the repeat of 256 that i * 7 would have: byte 256 is 1, not 0 like byte 0. A
// resumed file joined at a wrong offset therefore differs from the original.
QByteArray pattern(qsizetype size)
{
    // The loop below writes each byte, so nothing uninitialized is returned.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// The owner's, group's and others' bits.
QFile::Permissions modeOf(const QString& path) { return QFileInfo(path).permissions() & QFile::Permissions(0x7077); }

// Gives 64 lower-case hex digits. The tests use the same string as the checksum in the listing and
// as the tag in a partial file's name, and the two have to agree.
QString sha256(const QByteArray& bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

// A snapshot the test watches without waiting on it; it owns what it uses, should the test end first.
struct PendingSnapshot {
    explicit PendingSnapshot(HubClient client)
        : hub(std::move(client))
    {
    }

    // The snapshot coroutine runs on this client, so it has to live as long as the coroutine does.
    HubClient hub;
    bool done = false;
    // Stays empty until the snapshot succeeds; after a failure error is set instead.
    std::optional<QString> folder;
    std::exception_ptr error;
};

// The shared pointer is taken by value, so the coroutine's frame holds its own share. With a
// reference, a test that returned early would leave the suspended coroutine writing to a destroyed
// object.
QCoro::Task<> runSnapshot(std::shared_ptr<PendingSnapshot> pending)
{
    try {
        pending->folder = co_await pending->hub.snapshot(repoId, QStringLiteral("main"), {});
    } catch (...) {
        // A failure is kept for the test to look at, as nobody awaits this task and an exception
        // leaving it would go unseen.
        pending->error = std::current_exception();
    }
    // Set last, on both ways out, so a test that sees done can read folder and error as final.
    pending->done = true;
}

// Used as a server handler: any request that reaches it gets a stalled reply, whatever its path.
std::optional<TestHttpServer::Reply> stall(const TestHttpServer::Request&) { return TestHttpServer::Reply::stalled(); }

} // namespace

// QTest needs the type registered to hold it in a data column, as retryOnlyWhereItMayPass_data
// does. The macro specializes a template of Qt's, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(HubError::Kind)

class tst_HubClient : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    // Replaced in init and not in cleanup, so the folder of the last test lasts until the test
    // object is destroyed.
    std::unique_ptr<QTemporaryDir> m_base;
    QJsonArray m_listing;

    // Makes a new client for each call. Two snapshots in one test therefore share no client
    // object, and what the second one finds is what the first left in the folder.
    HubClient client() const { return HubClient(m_base->path()); }
    QString repository() const { return m_base->path() + QStringLiteral("/models/") + repoId; }
    // The tag sits between the file's name and the ending, as in
    // model.safetensors.<SHA-256>.incomplete. A partial of other content thus has another name and
    // cannot be mistaken for this one.
    QString partialPath(const QString& path, const QString& tag) const
    {
        return repository() + QStringLiteral("/.cache/quorvel/download/") + path + QLatin1Char('.') + tag + QStringLiteral(".incomplete");
    }

    // Lists a file and serves its bytes; a large file carries its SHA-256 like a hub's LFS entry.
    void addFile(const QString& path, const QByteArray& content, bool large, TestHttpServer::FileOptions options = {})
    {
        // All entries share this made-up git id. It is not computed from the content, so no test
        // may expect it to match the bytes.
        QJsonObject entry { { QStringLiteral("type"), QStringLiteral("file") }, { QStringLiteral("path"), path },
            { QStringLiteral("oid"), QStringLiteral("0123456789abcdef0123456789abcdef01234567") } };
        if (large) {
            // For a large file the outer size is that of the pointer, 130 bytes, while the real
            // size is in the lfs object. A client that took the outer one would expect 130 bytes
            // of a file of 300,000.
            entry[QStringLiteral("size")] = 130;
            entry[QStringLiteral("lfs")] = QJsonObject { { QStringLiteral("oid"), sha256(content) },
                { QStringLiteral("size"), content.size() }, { QStringLiteral("pointerSize"), 130 } };
        } else {
            entry[QStringLiteral("size")] = content.size();
        }
        m_listing.append(entry);
        // Content is served whether or not the listing is, and a test can register the same path
        // again afterwards to serve bytes that do not fit the listed size and checksum.
        m_server->addFile(QStringLiteral("/org/name/resolve/main/") + path, content, options);
    }
    // Turns m_listing into JSON at the moment of the call; entries added later are not served
    // until it is called again.
    void serveListing()
    {
        m_server->addFile(QStringLiteral("/api/models/org/name/tree/main"), QJsonDocument(m_listing).toJson());
    }
    // Matches the whole path and keeps the order of arrival, so first() is the first attempt and
    // last() the latest. Requests dropped by clearRequests are not found.
    QList<TestHttpServer::Request> downloadsOf(const QString& path) const
    {
        QList<TestHttpServer::Request> found;
        for (const auto& request : m_server->requests()) {
            if (request.path == QStringLiteral("/org/name/resolve/main/") + path)
                found.append(request);
        }
        return found;
    }
    // Waits for the snapshot to end and lets a HubError through to the test. The callback is
    // passed even without a list and then does nothing. The list has to outlive the call, as the
    // callback holds a bare pointer to it.
    QString snapshot(QList<DownloadProgress>* reports = nullptr)
    {
        return awaitTask(client().snapshot(repoId, QStringLiteral("main"), [reports](const DownloadProgress& progress) {
            if (reports)
                reports->append(progress);
        }));
    }

private Q_SLOTS:
    // QTest calls this before each test function and before each row of a data-driven one, so
    // request counts start at zero in every row.
    void init()
    {
        m_server = std::make_unique<TestHttpServer>();
        m_base = std::make_unique<QTemporaryDir>();
        m_listing = {};
        // The endpoint ends in a slash here, while some tests set it without one. The exact path
        // compared in listsEveryPage shows that the slash is not doubled in the request.
        qputenv("HF_ENDPOINT", m_server->url().toString().toUtf8() + '/');
    }

    void cleanup()
    {
        // The variable belongs to the whole process and would outlive the server it names.
        qunsetenv("HF_ENDPOINT");
        // Some tests have destroyed the server already; resetting an empty pointer does nothing.
        m_server.reset();
    }

    // The two queued replies are given out in order. The first names the second page in its Link
    // header, and its directory entry is left out, so three entries give two files.
    void listsEveryPage()
    {
        const QByteArray next = "<" + m_server->url().toString().toUtf8()
            + "/api/models/org/name/tree/main?recursive=true&cursor=abc>; rel=\"next\"";
        m_server->enqueue(TestHttpServer::Reply::json(200,
            "[{\"type\":\"directory\",\"path\":\"sub\"},{\"type\":\"file\",\"path\":\"sub/a.json\",\"size\":3,\"oid\":\"aa\"}]")
                .withHeader("Link", next));
        m_server->enqueue(TestHttpServer::Reply::json(200,
            "[{\"type\":\"file\",\"path\":\"b.safetensors\",\"size\":130,\"lfs\":{\"oid\":\"ff\",\"size\":5000}}]"));
        const QList<HubFile> files = awaitTask(client().listFiles(repoId, QStringLiteral("main")));
        QCOMPARE(files.size(), 2);
        QCOMPARE(files.at(0), (HubFile { QStringLiteral("sub/a.json"), 3, std::nullopt, QString(), QStringLiteral("aa") }));
        // The entry says 130 outside and 5000 in its lfs object; the content's size is the latter.
        QCOMPARE(files.at(1).contentSize(), qint64(5000));
        QCOMPARE(files.at(1).lfsSha256, QStringLiteral("ff"));
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).path, QStringLiteral("/api/models/org/name/tree/main"));
        QCOMPARE(requests.at(0).query.queryItemValue(QStringLiteral("recursive")), QStringLiteral("true"));
        // The cursor appears only in the Link header, so finding it here proves that the client
        // followed the link and did not build the second address itself.
        QCOMPARE(requests.at(1).query.queryItemValue(QStringLiteral("cursor")), QStringLiteral("abc"));
    }

    // Without a network the message says what to do, not only which host failed.
    void anUnreachableHubSaysTheWayOut()
    {
        // The address has to be read before the server is destroyed. Afterwards nothing listens on
        // that port and a connection is refused at once, without a wait for a time-out.
        const QUrl closed = m_server->url();
        m_server.reset();
        qputenv("HF_ENDPOINT", closed.toString().toUtf8() + '/');
        try {
            awaitTask(client().listFiles(repoId, QStringLiteral("main")));
            // QFAIL notes the failure and by default returns from the test without throwing, so
            // the handler below does not swallow it.
            QFAIL("a listing came from a closed port");
        } catch (const HubError& error) {
            QCOMPARE(error.kind(), HubError::Kind::transport);
            const QString message = QString::fromUtf8(error.what());
            QVERIFY(message.startsWith(QStringLiteral("Could not reach the model hub")));
            // Two sentences: the network's reason ends with a stop of its own.
            QVERIFY2(message.contains(QStringLiteral(".\nCheck your internet connection")), qPrintable(message));
            QVERIFY(message.contains(QStringLiteral("\"Bring your own key\" in Preferences")));
            QVERIFY(error.mayPassOnRetry());
        }
        // The advice about the connection belongs to transport errors; a hub that did answer is no
        // sign of a missing network.
        QVERIFY(!QString::fromUtf8(HubError(HubError::Kind::http, QStringLiteral("x")).what()).contains(u"internet"));
    }

    // The body is one byte over the limit. It is all spaces and so not valid JSON either, which is
    // why the message is compared as well as the kind: an answer read in full and then found
    // unreadable would not speak of 16 MB.
    void aListingAbove16MBIsRefused()
    {
        m_server->enqueue(TestHttpServer::Reply::json(200, QByteArray(ReplySizeLimit::maxJsonAnswerBytes + 1, ' ')));
        try {
            awaitTask(client().listFiles(repoId, QStringLiteral("main")));
            QFAIL("an oversized listing was read");
        } catch (const HubError& error) {
            QCOMPARE(error.kind(), HubError::Kind::content);
            QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("larger than 16 MB")));
        }
        // An ordinary listing right after the refusal shows that the limit applies to one answer
        // and does not spoil the next.
        m_server->enqueue(TestHttpServer::Reply::json(200, "[{\"type\":\"file\",\"path\":\"a.json\",\"size\":3,\"oid\":\"aa\"}]"));
        QCOMPARE(awaitTask(client().listFiles(repoId, QStringLiteral("main"))).size(), 1);
    }

    // The first two rows keep the path and query of a proper next page and change where it leads,
    // so nothing but the server part can be the reason to refuse them.
    void listingFollowsNextPagesOnlyOnItsServer_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("other host") << QStringLiteral("http://other.invalid/api/models/org/name/tree/main?cursor=abc");
        QTest::newRow("other port") << QStringLiteral("http://127.0.0.1:1/api/models/org/name/tree/main?cursor=abc");
        QTest::newRow("other scheme") << QStringLiteral("file:///etc/passwd");
    }
    void listingFollowsNextPagesOnlyOnItsServer()
    {
        QFETCH(QString, next);
        m_server->enqueue(TestHttpServer::Reply::json(200, "[{\"type\":\"file\",\"path\":\"a.json\",\"size\":3,\"oid\":\"aa\"}]")
                              .withHeader("Link", "<" + next.toUtf8() + ">; rel=\"next\""));
        try {
            awaitTask(client().listFiles(repoId, QStringLiteral("main")));
            QFAIL("a listing that continues elsewhere was taken");
        } catch (const HubError& error) {
            // The kind matters here: a client that tried the other host or port and failed to
            // connect would report a transport error, not a content one.
            QCOMPARE(error.kind(), HubError::Kind::content);
        }
        // The one request is the first page. The entry it carried is not returned as a shorter
        // listing; the whole listing fails.
        QCOMPARE(m_server->requests().size(), 1);
    }

    void refusesPathsOutsideTheRepository_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << QStringLiteral("../escape.json");
        // The first .. only undoes a/ and the second leaves the repository, so looking at the
        // start of the path is not enough to refuse it.
        QTest::newRow("nested parent") << QStringLiteral("a/../../escape.json");
        QTest::newRow("absolute") << QStringLiteral("/tmp/escape.json");
        QTest::newRow("empty part") << QStringLiteral("a//b.json");
    }

    // A good file is listed before the bad one. One bad path refuses the whole listing, and
    // config.json is not fetched either.
    void refusesPathsOutsideTheRepository()
    {
        QFETCH(QString, path);
        addFile(QStringLiteral("config.json"), "{}", false);
        addFile(path, "bad", false);
        serveListing();
        try {
            snapshot();
            QFAIL("the listing should have been refused");
        } catch (const HubError& error) {
            QCOMPARE(error.kind(), HubError::Kind::content);
            QVERIFY(QString::fromUtf8(error.what()).contains(path));
        }
        // Counts the listing alone: the paths are checked before the first download, not as each
        // file's turn comes.
        QCOMPARE(m_server->requestCount(), 1);
        QVERIFY(!QFileInfo::exists(m_base->path() + QStringLiteral("/models/escape.json")));
        QVERIFY(!QFileInfo::exists(repository()));
    }

    // README.md is listed but neither saved nor counted. The total is 21 bytes of configuration
    // and 300,000 of weights, 300,021 in all.
    void downloadsTheModelFilesWithProgress()
    {
        const QByteArray config = "{\"model_type\":\"test\"}";
        const QByteArray weights = pattern(300'000);
        addFile(QStringLiteral("config.json"), config, false);
        addFile(QStringLiteral("model.safetensors"), weights, true);
        addFile(QStringLiteral("README.md"), "# read me", false);
        serveListing();
        QList<DownloadProgress> reports;
        QCOMPARE(snapshot(&reports), repository());

        QCOMPARE(readFile(repository() + QStringLiteral("/config.json")), config);
        QCOMPARE(readFile(repository() + QStringLiteral("/model.safetensors")), weights);
        QVERIFY(!QFileInfo::exists(repository() + QStringLiteral("/README.md")));
        // Finished files leave no partial behind in the download folder.
        QVERIFY(QDir(repository() + QStringLiteral("/.cache/quorvel/download")).entryList(QDir::Files).isEmpty());
        const qint64 total = config.size() + weights.size();
        // The first report is zero and the last is the total, so three means that at least one
        // came while bytes were arriving.
        QVERIFY(reports.size() >= 3);
        QCOMPARE(reports.first(), (DownloadProgress { 0, total }));
        QCOMPARE(reports.last(), (DownloadProgress { total, total }));
        QCOMPARE(reports.last().fractionCompleted(), 1.0);
        // Progress adds up over the files, so it must not fall back when the next file begins.
        for (qsizetype i = 1; i < reports.size(); ++i)
            QVERIFY(reports.at(i).completedUnitCount >= reports.at(i - 1).completedUnitCount);

        // A second snapshot finds everything in place and asks nothing.
        m_server->clearRequests();
        // Not even the listing is asked for, as the first snapshot left a record of what belongs
        // to the folder.
        snapshot();
        QCOMPARE(m_server->requestCount(), 0);
    }

    // A hub that takes the connection and never answers (a captive portal, a dead proxy).
    void aCompleteFolderDoesNotWaitForAStalledHub()
    {
        addFile(QStringLiteral("config.json"), "{}", false);
        addFile(QStringLiteral("model.safetensors"), pattern(1000), true);
        serveListing();
        snapshot();
        m_server->clearRequests();
        // Set only after the first snapshot has filled the folder; from here on any request would
        // hang.
        m_server->setHandler(stall);

        // The snapshot is watched and not awaited, so one that hangs on the stalled server fails
        // at the time limit of QTRY_VERIFY, five seconds by default, and does not block the whole
        // run.
        const auto pending = std::make_shared<PendingSnapshot>(client());
        const QCoro::Task<> running = runSnapshot(pending);
        QTRY_VERIFY(pending->done);
        QVERIFY(!pending->error);
        QCOMPARE(pending->folder, repository());
        QCOMPARE(m_server->requestCount(), 0);
    }

    // A folder fetched before the listing was recorded looks complete: the hub gets a short while.
    void aFolderWithoutARecordWaitsBrieflyForAStalledHub()
    {
        // Writing the files by hand gives a folder with configuration and weights but no record of
        // a listing, unlike the folder that a snapshot fills.
        writeFile(repository() + QStringLiteral("/config.json"), "{}");
        writeFile(repository() + QStringLiteral("/model.safetensors"), "w");
        m_server->setHandler(stall);

        const auto pending = std::make_shared<PendingSnapshot>(client());
        const QCoro::Task<> running = runSnapshot(pending);
        // The client has to give up on the listing by itself first, which can take longer than the
        // default five seconds of QTRY_VERIFY.
        QTRY_VERIFY_WITH_TIMEOUT(pending->done, 30000);
        QVERIFY(!pending->error);
        QCOMPARE(pending->folder, repository());
        // One request for the listing and no second try; the folder is then used as it is.
        QCOMPARE(m_server->requestCount(), 1);
    }

    // The first snapshot leaves the configuration and one of two weight files. In
    // usesACompleteModelWhenTheHubIsUnreachable a configuration and one weight file are enough;
    // here the missing second part has to rule the folder out.
    void anUnfinishedDownloadIsNotUsedWithoutTheHub()
    {
        addFile(QStringLiteral("config.json"), "{}", false);
        addFile(QStringLiteral("model-00001-of-00002.safetensors"), pattern(1000), true);
        addFile(QStringLiteral("model-00002-of-00002.safetensors"), pattern(2000), true);
        serveListing();
        // A handler that returns nothing leaves the request to the registered files, so only the
        // second part fails.
        m_server->setHandler([](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
            if (request.path.endsWith(QLatin1String("00002-of-00002.safetensors")))
                return TestHttpServer::Reply::text(500, "down");
            return std::nullopt;
        });
        QVERIFY_THROWS_EXCEPTION(HubError, snapshot());
        // The first part stays in place although the snapshot failed; without it the check below
        // would prove nothing about half a model.
        QVERIFY(QFileInfo::exists(repository() + QStringLiteral("/model-00001-of-00002.safetensors")));

        const QUrl unreachable = m_server->url();
        m_server.reset();
        qputenv("HF_ENDPOINT", unreachable.toString().toUtf8());
        try {
            snapshot();
            QFAIL("half a model was taken for a whole one");
        } catch (const HubError& error) {
            // The error is the failed connection itself, as there is no complete folder to fall
            // back on.
            QCOMPARE(error.kind(), HubError::Kind::transport);
        }
    }

    void aListingNotedElsewhereDecidesWhetherTheNextSnapshotAsks_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("unchanged") << false;
        QTest::newRow("weights changed") << true;
    }
    // A snapshot trusts the recorded listing and does not look for changes. noteListing replaces
    // that record, and the next snapshot asks the hub only if the files on disk no longer fit it.
    void aListingNotedElsewhereDecidesWhetherTheNextSnapshotAsks()
    {
        QFETCH(bool, changed);
        const QByteArray before = pattern(1000);
        // The new content differs in size and in checksum, 1200 bytes against 1000.
        const QByteArray after = changed ? QByteArray(1200, 'n') : before;
        addFile(QStringLiteral("config.json"), "{}", false);
        addFile(QStringLiteral("model.safetensors"), before, true);
        serveListing();
        snapshot();
        // addFile appends, so without this the new listing would name both files twice.
        m_listing = {};
        addFile(QStringLiteral("config.json"), "{}", false);
        addFile(QStringLiteral("model.safetensors"), after, true);
        serveListing();

        m_server->clearRequests();
        snapshot();
        // Even in the changed row nothing is asked: the server has new weights, but the record on
        // disk still describes the old ones.
        QCOMPARE(m_server->requestCount(), 0);
        client().noteListing(repoId, QStringLiteral("main"), awaitTask(client().listFiles(repoId, QStringLiteral("main"))));
        // Drops the request that listFiles has just made, so the count below belongs to the
        // snapshot alone.
        m_server->clearRequests();
        QCOMPARE(snapshot(), repository());
        // Compares two truths: without a change there are no requests, with one there is at least
        // one.
        QCOMPARE(m_server->requestCount() == 0, !changed);
        QCOMPARE(downloadsOf(QStringLiteral("model.safetensors")).size(), changed ? 1 : 0);
        QCOMPARE(readFile(repository() + QStringLiteral("/model.safetensors")), after);
    }

    // The first answer for the weights breaks off after 100,000 of 200,000 bytes. There is a
    // single snapshot call, so the resuming happens inside it and the caller sees no error.
    void resumesAnInterruptedDownload()
    {
        const QByteArray weights = pattern(200'000);
        addFile(QStringLiteral("model.safetensors"), weights, true);
        serveListing();
        bool broken = false;
        m_server->setHandler([&, weights](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
            // Once the first download has been cut, and for the listing at any time, the
            // registered files answer.
            if (broken || !request.path.endsWith(QLatin1String(".safetensors")))
                return std::nullopt;
            broken = true;
            TestHttpServer::Reply reply = TestHttpServer::Reply::text(200, weights);
            reply.failure = TestHttpServer::Failure::Truncate;
            reply.truncateAfter = weights.size() / 2;
            return reply;
        });
        snapshot();

        QCOMPARE(readFile(repository() + QStringLiteral("/model.safetensors")), weights);
        const auto downloads = downloadsOf(QStringLiteral("model.safetensors"));
        QVERIFY(downloads.size() >= 2);
        QVERIFY(!downloads.first().hasHeader("range"));
        // Asks for an open range with a start above zero; bytes=0- would be a restart and does not
        // match.
        static const QRegularExpression resumed(QStringLiteral("^bytes=([1-9][0-9]*)-$"));
        const QRegularExpressionMatch match = resumed.match(QString::fromLatin1(downloads.last().header("range")));
        QVERIFY2(match.hasMatch(), downloads.last().header("range").constData());
        // The start may lie below 100,000, as bytes sent before the break need not all have
        // reached the file, but it cannot lie above it.
        QVERIFY(match.captured(1).toLongLong() <= weights.size() / 2);
    }

    void stopKeepsWhatArrivedAndTheNextSnapshotResumes()
    {
        const QByteArray weights = pattern(200'000);
        TestHttpServer::FileOptions trickled;
        // At 10,000 bytes every 20 milliseconds the file takes about 20 pieces, which leaves time
        // to cancel between the third piece and the last.
        trickled.reply.trickleBytes = 10'000;
        trickled.reply.trickleInterval = std::chrono::milliseconds(20);
        addFile(QStringLiteral("model.safetensors"), weights, true, trickled);
        serveListing();
        const QString models = m_base->path() + QStringLiteral("/models");
        QDir().mkpath(models);
        // The folder exists beforehand and can be read by everyone, so the mode check further down
        // shows that the client narrows existing folders as well as new ones.
        QFile::setPermissions(models, QFile::Permissions(0x7755));
        const auto cancel = std::make_shared<CancelHandle>();
        bool stopped = false;
        const auto stopAfterSomeBytes = [&](const DownloadProgress& progress) {
            // Later reports may call cancel again, so the handle has to bear repeated calls.
            if (progress.completedUnitCount >= 30'000)
                cancel->cancel();
        };
        try {
            awaitTask(client().snapshot(repoId, QStringLiteral("main"), stopAfterSomeBytes, {}, cancel));
        } catch (const HubError& error) {
            // An error of another kind leaves stopped false and fails the test below, as does a
            // snapshot that runs to its end.
            stopped = error.kind() == HubError::Kind::stopped;
        }
        QVERIFY(stopped);
        // A stop is not taken for a broken connection: no second request follows it.
        QCOMPARE(downloadsOf(QStringLiteral("model.safetensors")).size(), 1);
        const qint64 kept = QFileInfo(partialPath(QStringLiteral("model.safetensors"), sha256(weights))).size();
        // The bytes reported as complete are on disk, hence at least 30,000; fewer than 200,000
        // shows that the stop came in time.
        QVERIFY2(kept >= 30'000 && kept < weights.size(), qPrintable(QString::number(kept)));
        QVERIFY(!QFileInfo::exists(repository() + QStringLiteral("/model.safetensors")));
        // What arrived is the user's alone, in folders of theirs alone, up to the download folder.
        const QString partial = partialPath(QStringLiteral("model.safetensors"), sha256(weights));
        // modeOf masks out Qt's 0x0700 bits, which describe the current user, and compares only
        // those of owner, group and others.
        QCOMPARE(modeOf(partial), PrivateFiles::fileMode);
        // Climbs from the partial's folder to the temporary folder, that one included. Its parent
        // no longer starts with the base path, and this ends the loop.
        for (QString folder = QFileInfo(partial).path(); folder.startsWith(m_base->path()); folder = QFileInfo(folder).path())
            QVERIFY2(modeOf(folder) == PrivateFiles::folderMode, qPrintable(folder));

        snapshot();
        QCOMPARE(readFile(repository() + QStringLiteral("/model.safetensors")), weights);
        QCOMPARE(modeOf(repository() + QStringLiteral("/model.safetensors")), PrivateFiles::fileMode);
        // The range starts at exactly the size left on disk, so nothing that had arrived is
        // fetched again.
        QCOMPARE(downloadsOf(QStringLiteral("model.safetensors")).last().header("range"), "bytes=" + QByteArray::number(kept) + '-');
    }

    // The server answers a ranged request with the whole file. Appending that to the 40,000 bytes
    // on disk would give 140,000, so the partial has to be overwritten from its start.
    void restartsWhenTheServerIgnoresTheRange()
    {
        const QByteArray weights = pattern(100'000);
        TestHttpServer::FileOptions options;
        options.acceptRanges = false;
        addFile(QStringLiteral("model.safetensors"), weights, true, options);
        serveListing();
        // The tag is the listed checksum, so the client takes these wrong bytes for the start of
        // its own download.
        writeFile(partialPath(QStringLiteral("model.safetensors"), sha256(weights)), QByteArray(40'000, 'z'));
        snapshot();
        QCOMPARE(readFile(repository() + QStringLiteral("/model.safetensors")), weights);
        const auto downloads = downloadsOf(QStringLiteral("model.safetensors"));
        // The full answer to the ranged request is used as it comes, without asking again.
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(downloads.at(0).header("range"), QByteArray("bytes=40000-"));
    }

    // The partial already has all 50,000 listed bytes, as if a run had ended just before moving it
    // into place. It only needs to become the final file.
    void finishesAFullPartialWithoutDownloading()
    {
        const QByteArray weights = pattern(50'000);
        addFile(QStringLiteral("model.safetensors"), weights, true);
        serveListing();
        writeFile(partialPath(QStringLiteral("model.safetensors"), sha256(weights)), weights);
        // A leftover for the same file under another tag cannot be continued, and the snapshot
        // removes it.
        writeFile(partialPath(QStringLiteral("model.safetensors"), QStringLiteral("0ldc0ffee")), "stale");
        snapshot();
        QCOMPARE(readFile(repository() + QStringLiteral("/model.safetensors")), weights);
        QVERIFY(downloadsOf(QStringLiteral("model.safetensors")).isEmpty());
        QVERIFY(!QFileInfo::exists(partialPath(QStringLiteral("model.safetensors"), QStringLiteral("0ldc0ffee"))));
    }

    void discardsADownloadThatFailsItsChecks_data()
    {
        QTest::addColumn<QByteArray>("served");
        // Byte 100 of the pattern is 188 and the exclamation mark is 33, so the content really
        // changes while its length stays right; only the checksum can tell.
        QTest::newRow("wrong bytes") << QByteArray(pattern(20'000)).replace(100, 1, "!");
        // Served as a whole file of 19,000 bytes, not as a connection that breaks off as in
        // resumesAnInterruptedDownload.
        QTest::newRow("short") << pattern(19'000);
    }

    void discardsADownloadThatFailsItsChecks()
    {
        QFETCH(QByteArray, served);
        const QByteArray weights = pattern(20'000);
        addFile(QStringLiteral("model.safetensors"), weights, true);
        // Registered after addFile for the same path, so the listing keeps the size and checksum
        // of the right bytes while others are served.
        m_server->addFile(QStringLiteral("/org/name/resolve/main/model.safetensors"), served);
        serveListing();
        try {
            snapshot();
            QFAIL("the download should have been refused");
        } catch (const HubError& error) {
            QCOMPARE(error.kind(), HubError::Kind::content);
        }
        QVERIFY(!QFileInfo::exists(repository() + QStringLiteral("/model.safetensors")));
        // The partial goes too; kept, it would be picked up by the next snapshot and fail the same
        // checks again.
        QVERIFY(!QFileInfo::exists(partialPath(QStringLiteral("model.safetensors"), sha256(weights))));
    }

    // With a declared length the excess can be known before the body arrives; without one it shows
    // only as the bytes are counted.
    void stopsADownloadAsSoonAsItPassesItsListedSize_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("declared length") << false;
        QTest::newRow("no declared length") << true;
    }

    // The listing promises 8 bytes and the server sends 3,000,000 in pieces of 64 KB, about 46 of
    // them, so a client that checked only at the end would have stored them all.
    void stopsADownloadAsSoonAsItPassesItsListedSize()
    {
        QFETCH(bool, chunked);
        const QByteArray listed = pattern(8);
        addFile(QStringLiteral("model.safetensors"), listed, true);
        TestHttpServer::FileOptions flood;
        flood.reply.chunked = chunked;
        flood.reply.trickleBytes = 64 * 1024;
        flood.reply.trickleInterval = std::chrono::milliseconds(1);
        m_server->addFile(QStringLiteral("/org/name/resolve/main/model.safetensors"), pattern(3'000'000), flood);
        serveListing();
        QList<DownloadProgress> reports;
        try {
            snapshot(&reports);
            QFAIL("an oversized download was taken");
        } catch (const HubError& error) {
            QCOMPARE(error.kind(), HubError::Kind::content);
            QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("grew past its listed 8 bytes")));
        }
        // No report may go beyond the listed 8 bytes, not even the one for the piece that crosses
        // the line.
        for (const DownloadProgress& report : std::as_const(reports))
            QVERIFY2(report.completedUnitCount <= listed.size(), qPrintable(QString::number(report.completedUnitCount)));
        QVERIFY(!QFileInfo::exists(repository() + QStringLiteral("/model.safetensors")));
        QVERIFY(!QFileInfo::exists(partialPath(QStringLiteral("model.safetensors"), sha256(listed))));
    }

    void refusesListedFilesItCannotCheck_data()
    {
        const QJsonObject hashed { { QStringLiteral("oid"), sha256("w") }, { QStringLiteral("size"), 1 } };
        // An undefined size or lfs value leaves the key out of the entry, which is not the same as
        // a null or a zero.
        const auto weights = [](const QString& path, const QJsonValue& size, const QJsonValue& lfs) {
            QJsonObject entry { { QStringLiteral("type"), QStringLiteral("file") }, { QStringLiteral("path"), path } };
            if (!size.isUndefined())
                entry[QStringLiteral("size")] = size;
            if (!lfs.isUndefined())
                entry[QStringLiteral("lfs")] = lfs;
            return entry;
        };
        // Works on a copy, so hashed keeps its size of 1 for the other rows.
        const auto withSize = [&](qint64 size) {
            QJsonObject lfs = hashed;
            lfs[QStringLiteral("size")] = size;
            return lfs;
        };
        QTest::addColumn<QJsonArray>("listing");
        QTest::addColumn<QString>("message");
        QTest::newRow("configuration without a size")
            << QJsonArray { weights(QStringLiteral("config.json"), QJsonValue::Undefined, QJsonValue::Undefined) }
            << QStringLiteral("config.json of org/name without a size");
        QTest::newRow("weights without a size")
            << QJsonArray { weights(QStringLiteral("model.safetensors"), QJsonValue::Undefined,
                   QJsonObject { { QStringLiteral("oid"), sha256("w") } }) }
            << QStringLiteral("model.safetensors of org/name without a size");
        // A negative size is treated like a missing one and gets the same message.
        QTest::newRow("negative size") << QJsonArray { weights(QStringLiteral("tokenizer.json"), -1, QJsonValue::Undefined) }
                                       << QStringLiteral("tokenizer.json of org/name without a size");
        QTest::newRow("weights without a checksum")
            << QJsonArray { weights(QStringLiteral("model.safetensors"), 1, QJsonValue::Undefined) }
            << QStringLiteral("model.safetensors of org/name without a checksum");
        // A git id has 40 hex digits and a SHA-256 has 64, so the length gives it away.
        QTest::newRow("weights with a git id for a checksum")
            << QJsonArray { weights(QStringLiteral("model.safetensors"), 130,
                   QJsonObject { { QStringLiteral("oid"), QStringLiteral("0123456789abcdef0123456789abcdef01234567") },
                       { QStringLiteral("size"), 1 } }) }
            << QStringLiteral("model.safetensors of org/name without a checksum");
        // Each size fits on its own, but 2^62 + 2^62 is 2^63, one more than a qint64 can hold. The
        // sum has to be checked before it is formed, as signed overflow is undefined.
        QTest::newRow("sizes of 2^62 adding up past 2^63")
            << QJsonArray { weights(QStringLiteral("a.safetensors"), 130, withSize(qint64(1) << 62)),
                   weights(QStringLiteral("b.safetensors"), 130, withSize(qint64(1) << 62)) }
            << QStringLiteral("impossible sizes for org/name");
    }

    void refusesListedFilesItCannotCheck()
    {
        QFETCH(QJsonArray, listing);
        QFETCH(QString, message);
        m_listing = listing;
        serveListing();
        // These files can be fetched, so a client that skipped the check would make further
        // requests and fail the count below, not merely run into a missing file.
        m_server->addFile(QStringLiteral("/org/name/resolve/main/config.json"), "{}");
        m_server->addFile(QStringLiteral("/org/name/resolve/main/model.safetensors"), "w");
        m_server->addFile(QStringLiteral("/org/name/resolve/main/tokenizer.json"), "{}");
        try {
            snapshot();
            QFAIL("the listing should have been refused");
        } catch (const HubError& error) {
            QCOMPARE(error.kind(), HubError::Kind::content);
            QVERIFY2(QString::fromUtf8(error.what()).contains(message), error.what());
        }
        QCOMPARE(m_server->requestCount(), 1);
        // Refused before anything is written: not even the repository's folder is there.
        QVERIFY(!QFileInfo::exists(repository()));
    }

    // maxRequests is the most the client may ask before it gives up. Pages of 4,000 entries come
    // to 8,000 after two and 12,000 after three, while 10,001 in a single page are refused without
    // asking for another.
    void refusesAListingWithoutEnd_data()
    {
        QTest::addColumn<int>("entriesPerPage");
        QTest::addColumn<int>("maxRequests");
        QTest::newRow("endless pages") << 1 << 100;
        QTest::newRow("one page of 10,001 entries") << 10'001 << 1;
        QTest::newRow("pages of 4,000 entries") << 4'000 << 3;
    }

    void refusesAListingWithoutEnd()
    {
        QFETCH(int, entriesPerPage);
        QFETCH(int, maxRequests);
        QByteArray page = "[";
        // The comma goes before each entry but the first, since JSON allows none at the end.
        for (int i = 0; i < entriesPerPage; ++i)
            page += (i ? "," : "") + QByteArray("{\"type\":\"file\",\"path\":\"f") + QByteArray::number(i) + ".json\",\"size\":1}";
        page += ']';
        const QByteArray base = m_server->url().toString().toUtf8();
        m_server->setHandler([page, base](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
            // The first request has no cursor and reads as 0, so its link says 1, the next 2 and
            // so on. No link repeats, so watching for an address seen before would not end the
            // listing.
            const int cursor = request.query.queryItemValue(QStringLiteral("cursor")).toInt();
            return TestHttpServer::Reply::json(200, page).withHeader("Link",
                "<" + base + "/api/models/org/name/tree/main?recursive=true&cursor=" + QByteArray::number(cursor + 1) + ">; rel=\"next\"");
        });
        try {
            awaitTask(client().listFiles(repoId, QStringLiteral("main")));
            QFAIL("an endless listing was taken");
        } catch (const HubError& error) {
            QCOMPARE(error.kind(), HubError::Kind::content);
        }
        // An upper bound and not an exact count, so the client may give up earlier.
        QVERIFY2(m_server->requestCount() <= maxRequests, qPrintable(QString::number(m_server->requestCount())));
    }

    // Retry is offered only where the same request may pass a moment later.
    void retryOnlyWhereItMayPass_data()
    {
        QTest::addColumn<HubError::Kind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("mayPass");
        // The status is 0 for kinds that carry no HTTP answer. Among the HTTP rows the server
        // fault passes, and of the client errors only 408 and 429 do; 401 and 404 would be
        // answered the same way again.
        QTest::newRow("no connection") << HubError::Kind::transport << 0 << true;
        QTest::newRow("server fault") << HubError::Kind::http << 503 << true;
        QTest::newRow("too many requests") << HubError::Kind::http << 429 << true;
        QTest::newRow("time-out") << HubError::Kind::http << 408 << true;
        QTest::newRow("not found") << HubError::Kind::http << 404 << false;
        QTest::newRow("not allowed") << HubError::Kind::http << 401 << false;
        QTest::newRow("a file that does not check out") << HubError::Kind::content << 0 << false;
        QTest::newRow("a file that cannot be written") << HubError::Kind::storage << 0 << false;
        QTest::newRow("stopped") << HubError::Kind::stopped << 0 << false;
    }

    void retryOnlyWhereItMayPass()
    {
        QFETCH(HubError::Kind, kind);
        QFETCH(int, status);
        QFETCH(bool, mayPass);
        QCOMPARE(HubError(kind, QStringLiteral("x"), status).mayPassOnRetry(), mayPass);
    }

    // The message is the client's own and names what was asked for; the text in the server's JSON
    // does not appear in it.
    void reportsHubErrors()
    {
        m_server->enqueue(TestHttpServer::Reply::json(401, "{\"error\":\"Repository not found\"}"));
        try {
            snapshot();
            QFAIL("the snapshot should have failed");
        } catch (const HubError& error) {
            QCOMPARE(error.kind(), HubError::Kind::http);
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("The model hub answered HTTP 401 for the file list of org/name."));
            QCOMPARE(error.httpStatus(), 401);
        }
    }

    // Builds the folder up step by step against a closed port: empty and with a configuration
    // alone it fails, and once weights are there it is used. With no recorded listing to compare
    // with, a single byte counts as weights.
    void usesACompleteModelWhenTheHubIsUnreachable()
    {
        const QUrl unreachable = m_server->url();
        m_server.reset();
        qputenv("HF_ENDPOINT", unreachable.toString().toUtf8());
        QVERIFY_THROWS_EXCEPTION(HubError, snapshot());
        writeFile(repository() + QStringLiteral("/config.json"), "{}");
        QVERIFY_THROWS_EXCEPTION(HubError, snapshot());
        writeFile(repository() + QStringLiteral("/model.safetensors"), "w");
        QCOMPARE(snapshot(), repository());
    }

    void acceptsOnlyOrganisationSlashName_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("built-in") << QStringLiteral("mlx-community/Qwen3.5-2B-6bit") << true;
        QTest::newRow("underscore") << QStringLiteral("a_b/c_d") << true;
        QTest::newRow("parent") << QStringLiteral("../name") << false;
        // A name of two dots would lead from models/org back to models, so the characters being
        // allowed is not enough.
        QTest::newRow("dot name") << QStringLiteral("org/..") << false;
        QTest::newRow("three parts") << QStringLiteral("org/name/extra") << false;
        QTest::newRow("one part") << QStringLiteral("name") << false;
        QTest::newRow("absolute") << QStringLiteral("/org/name") << false;
        QTest::newRow("space") << QStringLiteral("org/my name") << false;
    }

    // The static check, the folder lookup and the snapshot have to agree on an id, so that none of
    // them lets through what another refuses.
    void acceptsOnlyOrganisationSlashName()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(HubClient::isValidRepositoryId(id), valid);
        QCOMPARE(client().repositoryDirectory(id).has_value(), valid);
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(HubError, awaitTask(client().snapshot(id, QStringLiteral("main"), {})));
            // The id is refused before a request is made, so it never becomes part of an address
            // on the hub.
            QCOMPARE(m_server->requestCount(), 0);
        }
    }
};

// Runs the tests under a QCoreApplication: the server and the coroutines need its event loop, but
// no display is required.
QTEST_GUILESS_MAIN(tst_HubClient)
#include "tst_HubClient.moc"
