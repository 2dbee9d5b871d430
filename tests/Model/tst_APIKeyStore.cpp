/*
 * Checks how API keys are saved, read and deleted for each provider, with an in-memory keychain in
 * place of the real one. The calls under test are coroutines, so each is run to its end with
 * QCoro::waitFor(). store() and stored() go straight to the keychain's items, which lets a test
 * plant bytes that saving would refuse and see exactly what was kept. Items are keyed by service
 * name and account, so initTestCase() settles the service name before any test runs.
 */
#include "Model/APIKeyStore.h"
#include "InMemoryBundleInfo.h"
#include "InMemoryKeychain.h"
#include "Platform/Platform.h"

#include <QCoroTask>
#include <QTest>

using Provider = AppSettings::CustomProvider;
using Status = Keychain::Status;

class tst_APIKeyStore : public QObject {
    Q_OBJECT

    InMemoryKeychain* m_keychain = nullptr;

    // A missing item gives a null QByteArray, which compares equal to an empty one. To tell them
    // apart, ask items.contains() instead.
    QByteArray stored(Provider provider) const
    {
        return m_keychain->items.value({ QStringLiteral("Quorvel"), apiKeyAccount(provider) });
    }
    void store(Provider provider, const QByteArray& bytes)
    {
        m_keychain->items.insert({ QStringLiteral("Quorvel"), apiKeyAccount(provider) }, bytes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // No application identifier: the items live under "Quorvel".
        Platform::setBundleInfo(std::make_unique<InMemoryBundleInfo>());
        QCOMPARE(keychainServiceName(), QStringLiteral("Quorvel"));
    }

    void init()
    {
        // Qt Test calls init() before each test and each data row, so items, failure and
        // operationCount start afresh.
        auto keychain = std::make_unique<InMemoryKeychain>();
        m_keychain = keychain.get();
        Platform::setKeychain(std::move(keychain));
    }

    void accounts()
    {
        QCOMPARE(apiKeyAccount(Provider::openAI), QStringLiteral("OPENAI_API_KEY"));
        QCOMPARE(apiKeyAccount(Provider::claude), QStringLiteral("ANTHROPIC_API_KEY"));
        QCOMPARE(apiKeyAccount(Provider::gemini), QStringLiteral("GEMINI_API_KEY"));
    }

    void saveTrimsAndReadGivesTheTrimmedKey()
    {
        const APIKeySaveResult result = QCoro::waitFor(saveAPIKey(QStringLiteral("  sk-abc \n"), Provider::openAI));
        QVERIFY(result.saved);
        QVERIFY(result.message.isEmpty());
        QCOMPARE(stored(Provider::openAI), QByteArray("sk-abc"));
        QCOMPARE(QCoro::waitFor(readAPIKey(Provider::openAI)), std::optional(QStringLiteral("sk-abc")));

        QVERIFY(QCoro::waitFor(saveAPIKey(QStringLiteral("sk-new"), Provider::openAI)).saved);
        // The second save replaces the item under the same account instead of adding another.
        QCOMPARE(m_keychain->items.size(), 1);
        QCOMPARE(stored(Provider::openAI), QByteArray("sk-new"));
    }

    void blankSaveIsRefusedAndKeepsTheItem()
    {
        store(Provider::claude, "old");
        const APIKeySaveResult result = QCoro::waitFor(saveAPIKey(QStringLiteral(" \t\n "), Provider::claude));
        QVERIFY(!result.saved);
        QCOMPARE(result.message, QStringLiteral("The API key is empty."));
        QCOMPARE(stored(Provider::claude), QByteArray("old"));
        // The blank key is refused before the keychain is asked for anything. store() and stored()
        // use the map directly and do not count as operations.
        QCOMPARE(m_keychain->operationCount, 0);
    }

    void readDeletesUnusableItems_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("blank") << QByteArray(" \n\t ");
        QTest::newRow("empty") << QByteArray();
        // The byte 0xff cannot occur in UTF-8. In the next row 0xc3 opens a two-byte sequence that
        // has no second byte.
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe key");
        QTest::newRow("truncated sequence") << QByteArray("key\xc3");
    }

    void readDeletesUnusableItems()
    {
        QFETCH(QByteArray, bytes);
        store(Provider::gemini, bytes);
        store(Provider::openAI, "kept");
        QCOMPARE(QCoro::waitFor(readAPIKey(Provider::gemini)), std::nullopt);
        // Reading has a side effect: an item that cannot be used as a key is removed, while the
        // other provider's item stays.
        QVERIFY(!m_keychain->items.contains({ QStringLiteral("Quorvel"), apiKeyAccount(Provider::gemini) }));
        QCOMPARE(stored(Provider::openAI), QByteArray("kept"));
    }

    void readTrimsAStoredKey()
    {
        // An item that was not written by saveAPIKey() may still carry blanks, so reading trims as
        // well; the two bytes c3 a9 are é.
        store(Provider::openAI, "\n  sk-\xc3\xa9 \r\n");
        QCOMPARE(QCoro::waitFor(readAPIKey(Provider::openAI)), std::optional(QStringLiteral("sk-\u00e9")));
    }

    void deleteIsIdempotentAndLeavesOtherProviders()
    {
        for (Provider provider : AppSettings::allCustomProviders())
            QVERIFY(QCoro::waitFor(saveAPIKey(QStringLiteral("k-") + apiKeyAccount(provider), provider)).saved);
        QVERIFY(QCoro::waitFor(deleteAPIKey(Provider::claude)));
        // The second call finds no item and still reports success: a key that is already gone
        // counts as deleted.
        QVERIFY(QCoro::waitFor(deleteAPIKey(Provider::claude)));
        QCOMPARE(QCoro::waitFor(readAPIKey(Provider::claude)), std::nullopt);
        QCOMPARE(QCoro::waitFor(readAPIKey(Provider::openAI)), std::optional(QStringLiteral("k-OPENAI_API_KEY")));
        QCOMPARE(QCoro::waitFor(readAPIKey(Provider::gemini)), std::optional(QStringLiteral("k-GEMINI_API_KEY")));
    }

    void keyringFailures_data()
    {
        QTest::addColumn<Status>("failure");
        QTest::newRow("unavailable") << Status::unavailable;
        QTest::newRow("denied") << Status::denied;
        QTest::newRow("timed out") << Status::timedOut;
        QTest::newRow("failed") << Status::failed;
    }

    void keyringFailures()
    {
        QFETCH(Status, failure);
        // Planted directly in the map, with the same value the save below uses.
        store(Provider::openAI, "sk-secret");
        m_keychain->failure = failure;
        // To the caller a keychain failure looks the same as having no key; only saving gives a
        // message.
        QCOMPARE(QCoro::waitFor(readAPIKey(Provider::openAI)), std::nullopt);
        const APIKeySaveResult result = QCoro::waitFor(saveAPIKey(QStringLiteral("sk-secret"), Provider::openAI));
        QVERIFY(!result.saved);
        QCOMPARE(result.message, Keychain::failureMessage(failure));
        QVERIFY(!result.message.isEmpty());
        // The message is meant to be shown, so it must not repeat the key.
        QVERIFY(!result.message.contains(QStringLiteral("sk-secret")));
        QVERIFY(!QCoro::waitFor(deleteAPIKey(Provider::openAI)));
        // A failed read must not count as an unusable item.
        QCOMPARE(stored(Provider::openAI), QByteArray("sk-secret"));
    }
};

QTEST_GUILESS_MAIN(tst_APIKeyStore)
#include "tst_APIKeyStore.moc"
