#include "AI/GeminiService.h"
#include "AI/ProviderHttp.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Platform/Platform.h"

#include "AwaitTask.h"
#include "ProviderFailure.h"
#include "ProviderTestPlatform.h"
#include "TemporaryXdg.h"
#include "TestHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;
using Kind = ProviderError::Kind;
using Reply = TestHttpServer::Reply;

namespace {
const QString secretKey = QStringLiteral("AIza-secret-key");

QByteArray candidate(const QByteArray& parts, const QByteArray& finishReason = "\"STOP\"")
{
    return "{\"candidates\":[{\"content\":{\"role\":\"model\",\"parts\":" + parts + "},\"finishReason\":" + finishReason + "}]}";
}
}

class tst_GeminiService : public QObject {
    Q_OBJECT

    TemporaryXdg m_xdg;
    InMemoryKeychain* m_keychain = nullptr;
    std::unique_ptr<TestHttpServer> m_server;

    static TransformResult transform(const QString& target = QStringLiteral("teh text"), ProviderContextItems items = std::nullopt)
    {
        return awaitTask(GeminiService::transformText(target, QStringLiteral("Fix"), std::move(items)));
    }

    void setKey(const QString& key)
    {
        m_keychain->items.insert({ QStringLiteral("Quorvel"), QStringLiteral("GEMINI_API_KEY") }, key.toUtf8());
    }

    // No request line and no error text ever carries the key.
    void verifyKeyNeverInUrlsOrTexts(const QString& failure)
    {
        QVERIFY(!failure.contains(secretKey));
        for (const TestHttpServer::Request& request : m_server->requests()) {
            QVERIFY(!QString::fromUtf8(request.target).contains(secretKey));
            QVERIFY(!request.query.hasQueryItem(QStringLiteral("key")));
        }
    }

private Q_SLOTS:
    void initTestCase() { ProviderTestPlatform::install(); }

    void init()
    {
        m_keychain = ProviderTestPlatform::reset();
        setKey(secretKey);
        m_server = std::make_unique<TestHttpServer>();
        GeminiService::setServiceBaseURL(m_server->url());
        AppSettingsStore::shared().setGeminiModelId(QStringLiteral("gemini-2.5-flash"));
    }

    void cleanup() { m_server.reset(); }

    void sendsTheRequest()
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        m_server->enqueue(Reply::json(200, candidate("[{\"text\":\"Fixed\"}]")));
        QCOMPARE(transform(QString(), ProviderContextItems({ ClipboardItem(QStringLiteral(" ctx ")), ClipboardItem(ClipboardImage::create(image)) })),
                 (TransformResult { QStringLiteral("Fixed"), false }));

        const TestHttpServer::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/v1beta/models/gemini-2.5-flash:generateContent"));
        QCOMPARE(request.header("x-goog-api-key"), secretKey.toUtf8());
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QVERIFY(!request.hasHeader("authorization"));

        const QJsonObject body = request.json().object();
        const QJsonArray parts = body[QStringLiteral("contents")][0][QStringLiteral("parts")].toArray();
        const QJsonObject inlineData = parts[1][QStringLiteral("inline_data")].toObject();
        QCOMPARE(inlineData[QStringLiteral("mime_type")].toString(), QStringLiteral("image/jpeg"));
        QVERIFY(inlineData[QStringLiteral("data")].toString().startsWith(QStringLiteral("/9j/")));
        const QJsonObject expected {
            { QStringLiteral("system_instruction"), QJsonObject { { QStringLiteral("parts"), QJsonArray { QJsonObject {
                  { QStringLiteral("text"), ProviderRequest::transformationSystemPrompt() } } } } } },
            { QStringLiteral("contents"), QJsonArray { QJsonObject {
                  { QStringLiteral("role"), QStringLiteral("user") },
                  { QStringLiteral("parts"), QJsonArray {
                        QJsonObject { { QStringLiteral("text"), QStringLiteral("<TARGET_CONTENT>\nctx\n</TARGET_CONTENT>") } },
                        parts[1],
                        QJsonObject { { QStringLiteral("text"), QStringLiteral("<USER_INSTRUCTION>\nFix</USER_INSTRUCTION>") } } } } } } },
            { QStringLiteral("generationConfig"), QJsonObject { { QStringLiteral("maxOutputTokens"), 32000 } } },
        };
        QCOMPARE(body, expected);
        QCOMPARE(parts[1].toObject().keys(), QStringList { QStringLiteral("inline_data") });
    }

    void modelPath_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("bare id") << QStringLiteral("gemini-pro-latest") << QByteArray("/v1beta/models/gemini-pro-latest:generateContent");
        QTest::newRow("prefixed id") << QStringLiteral("models/gemini-2.0-flash") << QByteArray("/v1beta/models/gemini-2.0-flash:generateContent");
    }

    void modelPath()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, target);
        AppSettingsStore::shared().setGeminiModelId(model);
        m_server->enqueue(Reply::json(200, candidate("[{\"text\":\"x\"}]")));
        transform();
        QCOMPARE(m_server->requests().first().target, target);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cutOff");
        QTest::addColumn<QString>("failure");
        const QString invalid = QStringLiteral("Invalid response from Gemini API");
        QTest::newRow("parts joined directly") << candidate("[{\"text\":\"Hel\"},{\"inline_data\":{}},{\"text\":\"lo\"}]") << QStringLiteral("Hello") << false << QString();
        QTest::newRow("second candidate never read")
            << QByteArray("{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]}},{\"content\":{\"parts\":[{\"text\":\"b\"}]}}]}") << QStringLiteral("a") << false << QString();
        QTest::newRow("MAX_TOKENS without content") << QByteArray("{\"candidates\":[{\"finishReason\":\"MAX_TOKENS\"}]}") << QString() << true << QString();
        QTest::newRow("MAX_TOKENS with text") << candidate("[{\"text\":\" part \"}]", "\"MAX_TOKENS\"") << QStringLiteral("part") << true << QString();
        QTest::newRow("max_tokens is not MAX_TOKENS") << candidate("[{\"text\":\"x\"}]", "\"max_tokens\"") << QStringLiteral("x") << false << QString();
        QTest::newRow("safety stop") << candidate("[{\"text\":\"x\"}]", "\"SAFETY\"") << QStringLiteral("x") << false << QString();
        QTest::newRow("reason not a string") << candidate("[{\"text\":\"x\"}]", "7") << QStringLiteral("x") << false << QString();
        QTest::newRow("blanks only") << candidate("[{\"text\":\"  \"}]") << QString() << false << QString();
        QTest::newRow("parts without text") << candidate("[{\"inline_data\":{}}]") << QString() << false << invalid;
        QTest::newRow("no content") << QByteArray("{\"candidates\":[{\"finishReason\":\"STOP\"}]}") << QString() << false << invalid;
        QTest::newRow("parts not objects") << candidate("[\"x\"]") << QString() << false << invalid;
        QTest::newRow("blocked prompt") << QByteArray("{\"promptFeedback\":{\"blockReason\":\"SAFETY\"}}") << QString() << false << invalid;
        QTest::newRow("empty candidates") << QByteArray("{\"candidates\":[]}") << QString() << false << invalid;
        QTest::newRow("empty body") << QByteArray() << QString() << false
                                    << QStringLiteral("The data couldn't be read because it isn't in the correct format.");
    }

    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(bool, cutOff);
        QFETCH(QString, failure);
        m_server->enqueue(Reply::json(200, body));
        const auto [kind, message] = providerFailureOf([&] { QCOMPARE(transform(), (TransformResult { text, cutOff })); });
        QCOMPARE(message, failure.isEmpty() ? QStringLiteral("no error") : failure);
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("400 with message") << 400 << QByteArray("{\"error\":{\"code\":400,\"message\":\"API key not valid.\",\"status\":\"INVALID_ARGUMENT\"}}")
                                          << QStringLiteral("Gemini API error: API key not valid.");
        QTest::newRow("echoed key masked") << 400 << ("{\"error\":{\"message\":\"bad key " + secretKey.toUtf8() + "\"}}")
                                           << QStringLiteral("Gemini API error: bad key [API key]");
        QTest::newRow("500 html") << 500 << QByteArray("<html>down</html>") << QStringLiteral("HTTP error: 500");
    }

    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        m_server->enqueue(Reply::json(status, body));
        QString text = providerFailureOf([] { transform(); }).second;
        QCOMPARE(text, failure);
        verifyKeyNeverInUrlsOrTexts(text);
        m_server->enqueue(Reply::json(status, body));
        text = providerFailureOf([] { awaitTask(GeminiService::fetchAvailableModels(false)); }).second;
        QCOMPARE(text, failure);
        verifyKeyNeverInUrlsOrTexts(text);
    }

    void unusableKeyOrModelSendsNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no key") << QString() << QStringLiteral("gemini-pro-latest") << QStringLiteral("Gemini API key is not set. Please add it in Settings.");
        QTest::newRow("no model") << secretKey << QString() << QStringLiteral("No Gemini model selected. Please choose one in Settings.");
        QTest::newRow("model with a space") << secretKey << QStringLiteral("gemini pro") << QStringLiteral("Invalid API URL");
        QTest::newRow("key with a line break") << QStringLiteral("AIza\nInjected: 1") << QStringLiteral("gemini-pro-latest") << QStringLiteral("Invalid API URL");
    }

    void unusableKeyOrModelSendsNothing()
    {
        QFETCH(QString, key);
        QFETCH(QString, model);
        QFETCH(QString, failure);
        m_keychain->items.clear();
        if (!key.isEmpty())
            setKey(key);
        AppSettingsStore::shared().setGeminiModelId(model);
        const QString text = providerFailureOf([] { transform(); }).second;
        QCOMPARE(text, failure);
        QVERIFY(!text.contains(QStringLiteral("AIza")));
        QCOMPARE(m_server->requestCount(), 0);
    }

    void modelList_data()
    {
        QTest::addColumn<bool>("showAll");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("families") << false
                                  << QStringList { QStringLiteral("gemini-flash-latest"), QStringLiteral("gemini-2.5-pro"),
                                                   QStringLiteral("gemini-2.5-flash-preview"), QStringLiteral("gemini-2.5-Flash"),
                                                   QStringLiteral("Gemini-2.5-Flash") };
        QTest::newRow("all") << true
                             << QStringList { QStringLiteral("text-embedding-004"), QStringLiteral("gemini-flash-latest"),
                                              QStringLiteral("gemini-2.5-pro"), QStringLiteral("gemini-2.5-flash-preview-05-20"),
                                              QStringLiteral("gemini-2.5-flash-preview"), QStringLiteral("gemini-2.5-flash-lite"),
                                              QStringLiteral("gemini-2.5-Flash"), QStringLiteral("Gemini-2.5-Flash") };
    }

    void modelList()
    {
        QFETCH(bool, showAll);
        QFETCH(QStringList, ids);
        const QByteArray gen = "\"supportedGenerationMethods\":[\"generateContent\",\"countTokens\"]";
        const QByteArray models = "{\"models\":["
                                  "{\"name\":\"models/gemini-2.5-pro\"," + gen + "},"
                                  "{\"name\":\"models/gemini-2.5-flash-lite\"," + gen + "},"
                                  "{\"name\":\"models/gemini-2.5-flash-preview-05-20\"," + gen + "},"
                                  "{\"name\":\"models/gemini-2.5-flash-preview\"," + gen + "},"
                                  "{\"name\":\"models/Gemini-2.5-Flash\"," + gen + "},"
                                  "{\"name\":\"gemini-2.5-Flash\",\"supportedActions\":[\"generateContent\"]},"
                                  "{\"name\":\"models/gemini-flash-latest\"," + gen + "},"
                                  "{\"name\":\"models/text-embedding-004\"," + gen + "},"
                                  "{\"name\":\"models/gemini-1.5-pro\",\"supportedGenerationMethods\":[\"embedContent\"],\"supportedActions\":[\"generateContent\"]},"
                                  "{\"name\":\"models/gemini-2.0-pro\"},"
                                  "{\"displayName\":\"no name\"," + gen + "}"
                                  "],\"nextPageToken\":\"abc\"}";
        m_server->enqueue(Reply::json(200, models));
        QCOMPARE(awaitTask(GeminiService::fetchAvailableModels(showAll)), ids);
        const TestHttpServer::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/v1beta/models"));
        QCOMPARE(request.header("x-goog-api-key"), secretKey.toUtf8());
        QCOMPARE(m_server->requestCount(), 1);
    }

    void modelListShapes()
    {
        m_server->enqueue(Reply::json(200, "{\"models\":[]}"));
        QCOMPARE(awaitTask(GeminiService::fetchAvailableModels(true)), QStringList());
        m_server->enqueue(Reply::json(200, "{\"other\":[]}"));
        QCOMPARE(providerFailureOf([] { awaitTask(GeminiService::fetchAvailableModels(true)); }).second, QStringLiteral("Invalid response from Gemini API"));
    }
};

QTEST_MAIN(tst_GeminiService)
#include "tst_GeminiService.moc"
