/*
 * Checks how a second start of the program hands its request to the first over a lock and a socket
 * in the runtime folder, and how the D-Bus door answers FixText calls. Quorvel runs the real
 * binary as a child process, while FirstInstance plays the running instance inside the test and
 * records what reaches it. The tests then compare the child's exit code, its standard error and
 * those records. init() gives each test an empty runtime folder, while the door from
 * initTestCase() serves the whole run, so a session bus is needed.
 */
#include "App/InstanceRequest.h"
#include "App/ServicesDoor.h"
#include "App/SingleInstance.h"
#include "History/PasteboardCapture.h"
#include "TemporaryXdg.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace std::chrono_literals;

// The real program, started in the test's runtime, data and config folders.
class Quorvel {
public:
    Quorvel(const QString& runtimeDirectory, const QStringList& arguments, const QByteArray& input = {})
    {
        // The child inherits this process's environment as it is now. The runtime folder decides
        // which lock and socket it meets, and the offscreen platform lets it run without a
        // display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUORVEL_BINARY), arguments);
        // QProcess buffers the input and closes the channel once the last byte is out, so a child
        // that reads to the end does get an end, at once when the input is empty.
        process.write(input);
        process.closeWriteChannel();
    }
    ~Quorvel()
    {
        // A failed check returns early from the test, so the child is ended here; otherwise it
        // could live on and keep its lock.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Runs the event loop meanwhile, so that the test's own instance can answer.
    bool finished() const { return process.state() == QProcess::NotRunning; }

    QProcess process;
};

// The first instance as the test plays it: the program's own lock, socket and door.
class FirstInstance {
public:
    explicit FirstInstance(const QString& directory)
        : instance(directory)
    {
    }
    // Listens only if the claim made this the first instance, because && stops at any other role.
    // The handler captures this object's address, so the object must not move while it listens.
    bool start()
    {
        return instance.claim(2s) == SingleInstance::Role::primary && instance.listen([this](const QByteArray& data) {
            const auto request = InstanceRequest::decoded(data);
            if (request)
                requests << *request;
            // Every request is answered without an error, even one that could not be decoded and
            // so was not recorded. A start that still reports a refusal has found it by itself.
            return QtFuture::makeReadyFuture(InstanceRequest::encodedAnswer(std::nullopt));
        });
    }
    SingleInstance instance;
    QList<InstanceRequest> requests;
};

} // namespace

class tst_SingleInstanceDBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void secondStartForwards_data();
    void secondStartForwards();
    void emptyTextIsRefused();
    void tooMuchStandardInputFails();
    void theRunningInstanceAnswersWhatItCannotTake();
    void doorAnswers_data();
    void doorAnswers();
    void killedFirstInstanceIsReplaced();
    void lockNamingThisProcessIsStale();
    void twoStartsAtOnceGiveOneInstance();

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    TemporaryXdg m_xdg;
    // One "text|html" entry for each call to the door, refused calls included.
    QStringList m_doorCalls;
};

// The test's own door answers like the program's: empty text is refused.
void tst_SingleInstanceDBus::initTestCase()
{
    auto* door = new ServicesDoor(
        [this](const QString& text, const QString& html) -> std::optional<QString> {
            m_doorCalls << text + QLatin1Char('|') + html;
            if (text.isEmpty())
                return QStringLiteral("No text selected.");
            if (text == QLatin1String("too large"))
                return QStringLiteral("The text is larger than 16 MB.");
            return std::nullopt;
        },
        this);
    // If this fails, Qt Test runs none of the test functions.
    QVERIFY(door->registerOnSessionBus());
}

// Qt Test calls this before each row of a data table too, so no lock or socket carries over from
// one row to the next.
void tst_SingleInstanceDBus::init() { m_runtime = std::make_unique<QTemporaryDir>(); }

void tst_SingleInstanceDBus::secondStartForwards_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("text");
    QTest::newRow("show") << QStringList { "quorvel://show" } << QByteArray() << QStringList { "quorvel://show" } << "";
    QTest::newRow("several URLs in order") << QStringList { "quorvel://preferences", "quorvel://show/?From=Menu", "quorvel://show" }
                                           << QByteArray()
                                           << QStringList { "quorvel://preferences", "quorvel://show/?From=Menu", "quorvel://show" }
                                           << "";
    // The no-break space and the CR LF must both arrive unchanged.
    QTest::newRow("standard input") << QStringList { "--fix-text", "-" } << QByteArray("fix\u00a0me\r\n")
                                    << QStringList() << QString::fromUtf8("fix\u00a0me\r\n");
    // Far more than one read of a pipe gives.
    QTest::newRow("standard input to its end") << QStringList { "--fix-text", "-" } << QByteArray(3 * 1024 * 1024, 'l')
                                               << QStringList() << QString(3 * 1024 * 1024, QLatin1Char('l'));
}

void tst_SingleInstanceDBus::secondStartForwards()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, urls);
    QFETCH(QString, text);
    FirstInstance first(m_runtime->path());
    QVERIFY(first.start());
    Quorvel second(m_runtime->path(), arguments, input);
    QTRY_VERIFY_WITH_TIMEOUT(second.finished(), 30000);
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);
    // A failed comparison returns here, so first() below is not called on an empty list.
    QCOMPARE(first.requests.size(), 1);
    QCOMPARE(first.requests.first().urls, urls);
    // An empty text column stands for a request without text to fix, as in the rows that only pass
    // URLs.
    QCOMPARE(first.requests.first().fixText.has_value(), !text.isEmpty());
    if (!text.isEmpty())
        QCOMPARE(first.requests.first().fixText->text, text);
}

void tst_SingleInstanceDBus::emptyTextIsRefused()
{
    FirstInstance first(m_runtime->path());
    QVERIFY(first.start());
    Quorvel second(m_runtime->path(), { "--fix-text", "-" });
    QTRY_VERIFY_WITH_TIMEOUT(second.finished(), 30000);
    QCOMPARE(second.process.exitCode(), 1);
    QVERIFY(second.process.readAllStandardError().contains("No text selected."));
    QVERIFY(first.requests.isEmpty());
}

void tst_SingleInstanceDBus::tooMuchStandardInputFails()
{
    FirstInstance first(m_runtime->path());
    QVERIFY(first.start());
    // Each 'x' is one byte and one character, so this is exactly one character over the limit.
    Quorvel second(m_runtime->path(), { "--fix-text", "-" }, QByteArray(PasteboardCapture::maxTextCharacters + 1, 'x'));
    QTRY_VERIFY_WITH_TIMEOUT(second.finished(), 60000);
    QCOMPARE(second.process.exitCode(), 1);
    QVERIFY(second.process.readAllStandardError().contains("The text is larger than 16 MB."));
    QVERIFY(first.requests.isEmpty());
}

// The real program as the first instance: a request it cannot read, or one with more URLs than a
// start names, is answered as a failure.
void tst_SingleInstanceDBus::theRunningInstanceAnswersWhatItCannotTake()
{
    Quorvel running(m_runtime->path(), {});
    // Sends one request as a second instance would and gives back the error in the answer, or
    // nothing if the request was accepted. The two texts of its own keep a missing instance or
    // answer from passing for acceptance.
    const auto ask = [this](const QByteArray& request) -> std::optional<QString> {
        SingleInstance probe(m_runtime->path());
        if (probe.claim(2s) != SingleInstance::Role::secondary)
            return QStringLiteral("no running instance");
        const auto answer = probe.forward(request, 30s);
        return answer ? InstanceRequest::decodedAnswerError(*answer) : QStringLiteral("no answer");
    };
    // Used only for its socket path. It does not claim, so it cannot take the first place from the
    // program that is starting.
    SingleInstance waiting(m_runtime->path());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(waiting.socketPath()), 30000);
    QCOMPARE(ask("not a request"), std::optional<QString>("Quorvel could not read the request."));
    InstanceRequest many;
    // The bound is inclusive, which makes one URL too many: with the 32 named in the message, /0
    // to /32 are 33. Removing the last leaves 32, which must be accepted.
    for (int i = 0; i <= InstanceRequest::maxURLs; ++i)
        many.urls << QStringLiteral("https://example.org/%1").arg(i);
    QCOMPARE(ask(many.encoded()), std::optional<QString>("Too many URLs at once: at most 32."));
    many.urls.removeLast();
    QCOMPARE(ask(many.encoded()), std::nullopt);
}

void tst_SingleInstanceDBus::doorAnswers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("text") << "fix me" << "";
    QTest::newRow("empty") << "" << "No text selected.";
    // The door in initTestCase() refuses these very words, so no huge text has to be sent.
    QTest::newRow("refused") << "too large" << "The text is larger than 16 MB.";
}

void tst_SingleInstanceDBus::doorAnswers()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    m_doorCalls.clear();
    // Another connection, as another program would call.
    QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(ServicesDoor::serviceName),
                                                       QString::fromLatin1(ServicesDoor::objectPath),
                                                       QStringLiteral("org.quorvel.Quorvel.Services"),
                                                       QStringLiteral("FixText"));
    call << text << QStringLiteral("<b>html</b>");
    // The door lives on this same thread. A blocking call would stop the event loop that has to
    // answer it, so the call is asynchronous and QTRY_VERIFY runs the loop.
    QDBusPendingCall pending = client.asyncCall(call);
    QTRY_VERIFY(pending.isFinished());
    QCOMPARE(m_doorCalls, QStringList { text + QStringLiteral("|<b>html</b>") });
    QCOMPARE(pending.isError(), !error.isEmpty());
    if (!error.isEmpty()) {
        QCOMPARE(pending.error().name(),
                 QString::fromLatin1(text.isEmpty() ? ServicesDoor::noTextErrorName : ServicesDoor::refusedErrorName));
        QCOMPARE(pending.error().message(), error);
    }
}

void tst_SingleInstanceDBus::killedFirstInstanceIsReplaced()
{
    {
        Quorvel crashed(m_runtime->path(), {});
        SingleInstance probe(m_runtime->path());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(probe.socketPath()), 30000);
        // A kill gives the program no chance to tidy up, so its lock and socket stay behind for
        // the next instance to deal with.
        crashed.process.kill();
        QVERIFY(crashed.process.waitForFinished());
        QCOMPARE(crashed.process.exitStatus(), QProcess::CrashExit);
    }
    // Becoming the first instance is not enough: the start below shows that the new one can also
    // be reached where the killed one listened.
    FirstInstance next(m_runtime->path());
    QVERIFY(next.start());
    Quorvel second(m_runtime->path(), { "quorvel://preferences" });
    QTRY_VERIFY_WITH_TIMEOUT(second.finished(), 30000);
    QCOMPARE(second.process.exitCode(), 0);
    QCOMPARE(next.requests.size(), 1);
}

// A lock left by a process that died, whose process id this process has been given since.
void tst_SingleInstanceDBus::lockNamingThisProcessIsStale()
{
    const QString lockPath = QDir(m_runtime->path()).filePath(QStringLiteral("quorvel.lock"));
    QByteArray record;
    {
        // QLockFile removes its file when it is destroyed, so the record is read while the lock is
        // held and written back afterwards. The result is a file that names this living process
        // though nothing holds the lock.
        QLockFile left(lockPath);
        QVERIFY(left.tryLock(0));
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        record = file.readAll();
    }
    QFile file(lockPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(record) == record.size());
    // Closing flushes the record to disk before the claim reads it.
    file.close();

    SingleInstance instance(m_runtime->path());
    QCOMPARE(instance.claim(2s), SingleInstance::Role::primary);
}

void tst_SingleInstanceDBus::twoStartsAtOnceGiveOneInstance()
{
    Quorvel a(m_runtime->path(), { "quorvel://show" });
    Quorvel b(m_runtime->path(), { "quorvel://show" });
    // One of them forwards to the other and ends; the other stays.
    QTRY_VERIFY_WITH_TIMEOUT(a.finished() != b.finished(), 30000);
    // Either may win the race, so the test takes whichever ended and expects success from it.
    Quorvel& ended = a.finished() ? a : b;
    QCOMPARE(ended.process.exitCode(), 0);
    // The one that stayed is the instance: a third start is answered by it.
    Quorvel third(m_runtime->path(), { "quorvel://show" });
    QTRY_VERIFY_WITH_TIMEOUT(third.finished(), 30000);
    QCOMPARE(third.process.exitCode(), 0);
    // Still exactly one has ended, so the instance that answered the third start keeps running.
    QVERIFY(a.finished() != b.finished());
}

QTEST_MAIN(tst_SingleInstanceDBus)
#include "tst_SingleInstanceDBus.moc"
