#include "AI/ClaudeService.h"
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

class tst_ClaudeService : public QObject {
    Q_OBJECT

    TemporaryXdg m_xdg;
    InMemoryKeychain* m_keychain = nullptr;
    std::unique_ptr<TestHttpServer> m_server;

    static TransformResult transform(const QString& target = QStringLiteral("teh text"), ProviderContextItems items = std::nullopt)
    {
        return awaitTask(ClaudeService::transformText(target, QStringLiteral("Fix"), std::move(items)));
    }

private Q_SLOTS:
    void initTestCase() { ProviderTestPlatform::install(); }

    void init()
    {
        m_keychain = ProviderTestPlatform::reset();
        m_keychain->items.insert({ QStringLiteral("Quorvel"), QStringLiteral("ANTHROPIC_API_KEY") }, QByteArray("sk-ant-secret"));
        m_server = std::make_unique<TestHttpServer>();
        ClaudeService::setServiceBaseURL(m_server->url());
        AppSettingsStore::shared().setClaudeModelId(QStringLiteral(" claude-test\n"));
    }

    void cleanup() { m_server.reset(); }

    void sendsTheRequest()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        m_server->enqueue(Reply::json(200, "{\"content\":[{\"type\":\"text\",\"text\":\" done \"}],\"stop_reason\":\"end_turn\"}"));
        const TransformResult result = transform(QStringLiteral("teh"), ProviderContextItems({ ClipboardItem(ClipboardImage::create(image)) }));
        QCOMPARE(result, (TransformResult { QStringLiteral("done"), false }));

        const TestHttpServer::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/v1/messages"));
        QCOMPARE(request.header("x-api-key"), QByteArray("sk-ant-secret"));
        QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QVERIFY(!request.hasHeader("authorization"));

        QJsonObject body = request.json().object();
        const QJsonArray content = body[QStringLiteral("messages")][0][QStringLiteral("content")].toArray();
        const QJsonObject source = content[0][QStringLiteral("source")].toObject();
        QCOMPARE(content[0][QStringLiteral("type")].toString(), QStringLiteral("image"));
        QCOMPARE(source.keys(), (QStringList { QStringLiteral("data"), QStringLiteral("media_type"), QStringLiteral("type") }));
        QCOMPARE(source[QStringLiteral("type")].toString(), QStringLiteral("base64"));
        QCOMPARE(source[QStringLiteral("media_type")].toString(), QStringLiteral("image/jpeg"));
        QVERIFY(source[QStringLiteral("data")].toString().startsWith(QStringLiteral("/9j/")));

        const QJsonObject expected {
            { QStringLiteral("model"), QStringLiteral("claude-test") },
            { QStringLiteral("max_tokens"), 32000 },
            { QStringLiteral("system"), ProviderRequest::transformationSystemPrompt() },
            { QStringLiteral("messages"), QJsonArray { QJsonObject {
                  { QStringLiteral("role"), QStringLiteral("user") },
                  { QStringLiteral("content"), QJsonArray {
                        content[0],
                        QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                                      { QStringLiteral("text"), QStringLiteral("<TARGET_CONTENT>\nteh</TARGET_CONTENT>") } },
                        QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                                      { QStringLiteral("text"), QStringLiteral("<USER_INSTRUCTION>\nFix</USER_INSTRUCTION>") } } } } } } },
        };
        QCOMPARE(body, expected);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cutOff");
        QTest::addColumn<QString>("failure");
        const QString invalid = QStringLiteral("Invalid response from Claude API");
        QTest::newRow("texts joined directly")
            << QByteArray("{\"content\":[{\"type\":\"text\",\"text\":\"Hel\"},{\"type\":\"text\",\"text\":\"lo \"}]}") << QStringLiteral("Hello") << false << QString();
        QTest::newRow("other blocks skipped")
            << QByteArray("{\"content\":[{\"type\":\"thinking\",\"text\":\"hmm\"},{\"type\":\"text\",\"text\":5},{\"type\":\"text\",\"text\":\"ok\"}]}")
            << QStringLiteral("ok") << false << QString();
        QTest::newRow("empty at max_tokens") << QByteArray("{\"content\":[],\"stop_reason\":\"max_tokens\"}") << QString() << true << QString();
        QTest::newRow("cut off with text") << QByteArray("{\"content\":[{\"type\":\"text\",\"text\":\"par\"}],\"stop_reason\":\"max_tokens\"}")
                                           << QStringLiteral("par") << true << QString();
        QTest::newRow("MAX_TOKENS is not max_tokens") << QByteArray("{\"content\":[{\"type\":\"text\",\"text\":\"x\"}],\"stop_reason\":\"MAX_TOKENS\"}")
                                                      << QStringLiteral("x") << false << QString();
        QTest::newRow("empty at end_turn") << QByteArray("{\"content\":[],\"stop_reason\":\"end_turn\"}") << QString() << false << invalid;
        QTest::newRow("empty without reason") << QByteArray("{\"content\":[]}") << QString() << false << invalid;
        QTest::newRow("blanks only") << QByteArray("{\"content\":[{\"type\":\"text\",\"text\":\" \\n \"}]}") << QString() << false << QString();
        QTest::newRow("content not objects") << QByteArray("{\"content\":[\"x\"]}") << QString() << false << invalid;
        QTest::newRow("no content") << QByteArray("{\"type\":\"error\",\"error\":{\"message\":\"overloaded\"}}") << QString() << false << invalid;
        QTest::newRow("not JSON") << QByteArray("oops") << QString() << false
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

    void checksComeBeforeAnyRequest_data()
    {
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no key") << false << QString() << QStringLiteral("Claude API key is not set. Please add it in Settings.");
        QTest::newRow("blank model") << true << QStringLiteral(" ") << QStringLiteral("No Claude model selected. Please choose one in Settings.");
    }

    void checksComeBeforeAnyRequest()
    {
        QFETCH(bool, hasKey);
        QFETCH(QString, model);
        QFETCH(QString, failure);
        if (!hasKey)
            m_keychain->items.clear();
        AppSettingsStore::shared().setClaudeModelId(model);
        QCOMPARE(providerFailureOf([] { transform(); }).second, failure);
        QCOMPARE(awaitTask(ClaudeService::isConfigured()), hasKey);
        QCOMPARE(m_server->requestCount(), 0);
    }

    void brokenImageComesBeforeTheEndpoint()
    {
        ClaudeService::setServiceBaseURL(QUrl(QStringLiteral("not a url")));
        const QUrl missing = QUrl::fromLocalFile(m_xdg.dataHome() + QStringLiteral("/gone.png"));
        const ProviderContextItems items({ ClipboardItem(ClipboardImage::create(missing, QStringLiteral("00"), QString(), QStringList(), std::nullopt)) });
        QCOMPARE(providerFailureOf([&] { transform(QString(), items); }).second, QStringLiteral("Failed to encode image for Claude API"));
        QCOMPARE(providerFailureOf([] { transform(); }).second, QStringLiteral("Invalid API URL"));
    }

    void httpErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("401 with message") << 401 << QByteArray("{\"type\":\"error\",\"error\":{\"type\":\"authentication_error\",\"message\":\"invalid x-api-key\"}}")
                                          << QStringLiteral("Claude API error: invalid x-api-key");
        QTest::newRow("echoed key masked") << 401 << QByteArray("{\"error\":{\"message\":\"bad key sk-ant-secret\"}}")
                                           << QStringLiteral("Claude API error: bad key [API key]");
        QTest::newRow("500 html") << 500 << QByteArray("<html>down</html>") << QStringLiteral("HTTP error: 500");
    }

    void httpErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        m_server->enqueue(Reply::json(status, body));
        QCOMPARE(providerFailureOf([] { transform(); }).second, failure);
        m_server->enqueue(Reply::json(status, body));
        QCOMPARE(providerFailureOf([] { awaitTask(ClaudeService::fetchAvailableModels()); }).second, failure);
        QCOMPARE(m_server->requestCount(), 2);
    }

    void modelList()
    {
        m_server->enqueue(Reply::json(200, "{\"data\":[{\"id\":\"claude-b\"},{\"name\":\"no id\"},{\"id\":\"claude-a\"},{\"id\":\"claude-c\"},{\"id\":\"claude-a\"}],\"has_more\":true}"));
        QCOMPARE(awaitTask(ClaudeService::fetchAvailableModels()),
                 (QStringList { QStringLiteral("claude-c"), QStringLiteral("claude-b"), QStringLiteral("claude-a"), QStringLiteral("claude-a") }));
        const TestHttpServer::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/v1/models"));
        QCOMPARE(request.header("x-api-key"), QByteArray("sk-ant-secret"));
        QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
        QVERIFY(!request.hasHeader("content-type"));

        m_server->enqueue(Reply::json(200, "{\"data\":[]}"));
        QCOMPARE(awaitTask(ClaudeService::fetchAvailableModels()), QStringList());
        m_server->enqueue(Reply::json(200, "{\"data\":{}}"));
        QCOMPARE(providerFailureOf([] { awaitTask(ClaudeService::fetchAvailableModels()); }).second, QStringLiteral("Invalid response from Claude API"));
        m_keychain->items.clear();
        QCOMPARE(providerFailureOf([] { awaitTask(ClaudeService::fetchAvailableModels()); }).first, std::optional(Kind::apiKeyNotSet));
    }
};

QTEST_MAIN(tst_ClaudeService)
#include "tst_ClaudeService.moc"
