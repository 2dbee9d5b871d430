/*
 * Stores, reads and removes secrets through SecretServiceKeychain and checks the result from
 * outside with the secret-tool command. Both sides meet in the same items, found by their "user"
 * (account) and "server" (service) attributes. Some tests call m_keychain directly; the others use
 * the API key functions, which are handed no keychain, so initTestCase registers one with Platform
 * first. The operations are coroutines, run to their end by QCoro::waitFor or by the hand-made
 * event loop of drivenWithDeferredDeletions().
 */
#include "Model/APIKeyStore.h"
#include "InMemoryBundleInfo.h"
#include "Platform/Platform.h"
#include "Platform/freedesktop/SecretServiceKeychain.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

// Runs against the Secret Service of the test's own D-Bus session (an unlocked gnome-keyring).
class tst_SecretServiceKeychain : public QObject {
    Q_OBJECT

    SecretServiceKeychain m_keychain { std::chrono::seconds(10) };
    // A service name apart from "Quorvel", under which the API key tests look, keeps the two
    // groups of items from mixing.
    const QString m_service = QStringLiteral("QuorvelTest");

    // What secret-tool finds for the item, secrets included: "label = …" and "secret = …" lines.
    static QString search(const QString& service, const QString& account)
    {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"), { QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"),
                                                   QStringLiteral("user"), account, QStringLiteral("server"), service });
        tool.waitForFinished(10000);
        // Joins both output streams, so callers need not care which of them a line was printed to.
        return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    }

    static bool storeWithTool(const QString& service, const QString& account, const QByteArray& secret)
    {
        QProcess tool;
        // The attributes "user" and "server" are the ones search() asks for, and the label
        // "planted" tells this item from one written by the keychain.
        tool.start(QStringLiteral("secret-tool"), { QStringLiteral("store"), QStringLiteral("--label=planted"), QStringLiteral("user"), account,
                                                   QStringLiteral("server"), service, QStringLiteral("type"), QStringLiteral("plaintext") });
        tool.waitForStarted();
        tool.write(secret);
        // secret-tool reads the secret from its standard input; closing the channel marks the end,
        // without which it would go on waiting.
        tool.closeWriteChannel();
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    }

    // Runs the event loop a pass at a time with the deferred deletions after each pass, as
    // QTest::qWait and nested event loops do, until the operation ends or 20 s have passed.
    template<typename T>
    static std::optional<T> drivenWithDeferredDeletions(QCoro::Task<T> task)
    {
        QTimer wake; // a pass ends at least this often when nothing else happens
        wake.start(10);
        const QDeadlineTimer deadline(20000);
        while (!task.isReady() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // processEvents() leaves deferred deletions alone, so they have to be sent explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // An empty result means that the time ran out, which callers can tell from a status the
        // keychain returned.
        if (!task.isReady())
            return std::nullopt;
        // The task has ended by now, so this only takes out its result.
        return QCoro::waitFor(std::move(task));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the whole class, since both search() and storeWithTool() need the
        // tool.
        if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
            QSKIP("secret-tool is not installed");
        Platform::setBundleInfo(std::make_unique<InMemoryBundleInfo>());
        Platform::setKeychain(std::make_unique<SecretServiceKeychain>(std::chrono::seconds(10)));
    }

    void writeReadReplaceAndRemove()
    {
        const QString account = QStringLiteral("ROUND_TRIP");
        QCOMPARE(QCoro::waitFor(m_keychain.write(m_service, account, "first-secret")), Keychain::Status::success);
        // The second write to the same account must replace the item, not add another; the count
        // of "secret = " lines below checks that.
        QCOMPARE(QCoro::waitFor(m_keychain.write(m_service, account, "second-secret")), Keychain::Status::success);
        const Keychain::ReadResult read = QCoro::waitFor(m_keychain.read(m_service, account));
        QCOMPARE(read.status, Keychain::Status::success);
        QCOMPARE(read.secret, QByteArray("second-secret"));

        const QString found = search(m_service, account);
        QCOMPARE(found.count(QStringLiteral("secret = ")), 1);
        // Takes the text after the first "label = " up to the end of its line: "label = A\nsecret
        // = B" gives "A".
        const QString label = found.section(QStringLiteral("label = "), 1).section(QLatin1Char('\n'), 0, 0);
        // Both stored values contain the word "secret", so this one search would find either of
        // them leaked into the label.
        QVERIFY2(!label.isEmpty() && !label.contains(QStringLiteral("secret")), qPrintable(label));

        QCOMPARE(QCoro::waitFor(m_keychain.remove(m_service, account)), Keychain::Status::success);
        // Removing an item that is already gone counts as success, whereas reading it gives
        // notFound.
        QCOMPARE(QCoro::waitFor(m_keychain.remove(m_service, account)), Keychain::Status::success);
        QCOMPARE(QCoro::waitFor(m_keychain.read(m_service, account)).status, Keychain::Status::notFound);
        QVERIFY(!search(m_service, account).contains(QStringLiteral("secret = ")));
    }

    void answersOutliveDeferredDeletions()
    {
        const QString account = QStringLiteral("DEFERRED_DELETIONS");
        // Comparing with a filled optional also fails on a time-out, which gives an empty one.
        QCOMPARE(drivenWithDeferredDeletions(m_keychain.write(m_service, account, "kept")), std::optional(Keychain::Status::success));
        const std::optional<Keychain::ReadResult> read = drivenWithDeferredDeletions(m_keychain.read(m_service, account));
        // Must come before the dereferences below, as a time-out leaves the optional empty.
        QVERIFY(read);
        QCOMPARE(read->status, Keychain::Status::success);
        QCOMPARE(read->secret, QByteArray("kept"));
        QCOMPARE(drivenWithDeferredDeletions(m_keychain.remove(m_service, account)), std::optional(Keychain::Status::success));
    }

    void apiKeysLiveUnderTheirAccounts()
    {
        using Provider = AppSettings::CustomProvider;
        // The keys are saved with a space before and a line break after them; the checks below
        // expect them without either.
        for (Provider provider : AppSettings::allCustomProviders())
            QVERIFY(QCoro::waitFor(saveAPIKey(QStringLiteral(" key-%1\n").arg(apiKeyAccount(provider)), provider)).saved);
        QVERIFY(search(QStringLiteral("Quorvel"), QStringLiteral("OPENAI_API_KEY")).contains(QStringLiteral("secret = key-OPENAI_API_KEY\n")));

        // Deletes one key only, so that the reads after it show the other accounts untouched.
        QVERIFY(QCoro::waitFor(deleteAPIKey(Provider::claude)));
        QCOMPARE(QCoro::waitFor(readAPIKey(Provider::claude)), std::nullopt);
        QCOMPARE(QCoro::waitFor(readAPIKey(Provider::gemini)), std::optional(QStringLiteral("key-GEMINI_API_KEY")));
        QCOMPARE(QCoro::waitFor(readAPIKey(Provider::openAI)), std::optional(QStringLiteral("key-OPENAI_API_KEY")));
        // Leaves the keyring without these keys for the next tests. The claude key is already
        // gone, so this also expects a repeated deletion to succeed.
        for (Provider provider : AppSettings::allCustomProviders())
            QVERIFY(QCoro::waitFor(deleteAPIKey(provider)));
    }

    void unusableItemsAreDeletedByTheRead_data()
    {
        QTest::addColumn<QByteArray>("secret");
        // The bytes 0xFF and 0xFE never occur in UTF-8, so this secret cannot be decoded as text.
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\xfd");
        // Nothing is left of this secret once the white space around it is trimmed.
        QTest::newRow("blank") << QByteArray("  \n ");
    }

    void unusableItemsAreDeletedByTheRead()
    {
        QFETCH(QByteArray, secret);
        QVERIFY(storeWithTool(QStringLiteral("Quorvel"), QStringLiteral("OPENAI_API_KEY"), secret));
        // Shows that the planted item can be found before the read; otherwise its absence
        // afterwards would prove nothing.
        QVERIFY(search(QStringLiteral("Quorvel"), QStringLiteral("OPENAI_API_KEY")).contains(QStringLiteral("label = planted")));
        QCOMPARE(QCoro::waitFor(readAPIKey(AppSettings::CustomProvider::openAI)), std::nullopt);
        // Looks for any label, not just "planted", so an item put in its place would fail the test
        // too.
        QVERIFY(!search(QStringLiteral("Quorvel"), QStringLiteral("OPENAI_API_KEY")).contains(QStringLiteral("label = ")));
    }
};

// No windows are involved, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(tst_SecretServiceKeychain)
#include "tst_SecretServiceKeychain.moc"
