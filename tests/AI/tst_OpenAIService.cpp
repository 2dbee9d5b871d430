/*
 * Runs the OpenAI client against an HTTP server inside the test process and compares what goes
 * over the wire, what comes back and how failures are worded. Before each test a new server, an
 * emptied platform state, a base URL, a model id and a key are put in place, and the tests then
 * change just the part they are about. A test queues replies or installs a handler, calls the
 * service through a blocking helper, and then inspects the requests the server recorded. Expected
 * failures pass through providerFailureOf, which turns an exception into an optional kind and a
 * message text. Much of the code guards where the key and the user's text may go: redirects, logs
 * and error messages that echo them.
 */
#include "AI/JsonParseError.h"
#include "AI/NetworkError.h"
#include "AI/OpenAIService.h"
#include "Model/APIKeyStore.h"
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

// Qt Test treats the private slots as tests. A slot ending in _data fills a table, and the slot of
// the same name without the suffix runs once per row, with init() and cleanup() around each row.
// Request counts therefore start from zero for each row.
class tst_OpenAIService : public QObject {
    Q_OBJECT

    TemporaryXdg m_xdg;
    // Null until init() fills it from ProviderTestPlatform::reset(), and replaced there for each
    // test, so a pointer kept from an earlier test must not be reused. Nothing here deletes it.
    InMemoryKeychain* m_keychain = nullptr;
    // Created in init() and destroyed in cleanup(), so queued replies that a test did not use up
    // cannot reach the next one.
    std::unique_ptr<TestHttpServer> m_server;

    // Builds a chat completion body by plain concatenation, without escaping. The content must
    // already be valid inside a JSON string: a newline is written as a backslash and an n, and a
    // bare double quote would break the body.
    static QByteArray answer(const char* content, const char* finishReason = "stop")
    {
        return "{\"id\":\"c1\",\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\",\"content\":\"" + QByteArray(content)
            + "\"},\"finish_reason\":\"" + finishReason + "\"}]}";
    }

    // Stores the key as UTF-8 under the name the service looks up. Inserting under the same pair
    // replaces the earlier value, so a test can call this again after init() to swap the key. It
    // needs m_keychain, so it may only run after the reset in init().
    void setKey(const QString& key)
    {
        m_keychain->items.insert({ QStringLiteral("Quorvel"), QStringLiteral("OPENAI_API_KEY") }, key.toUtf8());
    }

    // Starts the rewrite and blocks until the task ends. A failure leaves this function as an
    // exception, which is why the failure tests wrap the call in providerFailureOf. The defaults
    // give a valid call for tests that care only about the server's side.
    static TransformResult transform(const QString& target = QStringLiteral("teh text"), const QString& instruction = QStringLiteral("Fix"),
                                     ProviderContextItems items = std::nullopt)
    {
        return awaitTask(OpenAIService::transformText(target, instruction, std::move(items)));
    }

private Q_SLOTS:
    void initTestCase() { ProviderTestPlatform::install(); }

    void init()
    {
        // The order matters: setKey() below writes through this pointer, and the base URL can only
        // be built once the server exists and has an address.
        m_keychain = ProviderTestPlatform::reset();
        m_server = std::make_unique<TestHttpServer>();
        // The trailing slash is deliberate, as are the spaces around the model id on the next
        // line. The request test expects /v1/chat/completions without a doubled slash, and the
        // model as gpt-test, so both values have to be cleaned before use.
        AppSettings::setOpenAICompatibleBaseURL(m_server->url().toString() + QStringLiteral("/v1/"));
        AppSettingsStore::shared().setOpenAIModelId(QStringLiteral(" gpt-test "));
        setKey(QStringLiteral("sk-test"));
    }

    void cleanup()
    {
        // Resetting an already empty pointer does nothing, so a test may destroy the server
        // itself, as refusedConnection() does.
        m_server.reset();
    }

    void sendsTheRequestAndReadsTheAnswer()
    {
        // The doubled backslash puts a JSON escape into the body, so the decoded content is two
        // spaces, the words and a newline. The expected result has neither end, which shows that
        // the answer is trimmed after decoding.
        m_server->enqueue(Reply::json(200, answer("  Fixed text.\\n", "stop")));
        QCOMPARE(transform(QStringLiteral("teh text"), QStringLiteral("Fix"), ProviderContextItems({ QStringLiteral(" ctx ") })),
                 (TransformResult { QStringLiteral("Fixed text."), false }));

        QCOMPARE(m_server->requestCount(), 1);
        const TestHttpServer::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/v1/chat/completions"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-test"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        // Compared as a whole object, so an extra field fails the test just as a missing one does.
        // The user message holds separate text parts in a fixed order: context first, trimmed from
        // " ctx " to "ctx", then the target and then the instruction, each wrapped in its own tag.
        const QJsonObject expected {
            { QStringLiteral("model"), QStringLiteral("gpt-test") },
            { QStringLiteral("max_completion_tokens"), 32000 },
            { QStringLiteral("messages"), QJsonArray {
                  QJsonObject { { QStringLiteral("role"), QStringLiteral("system") },
                                { QStringLiteral("content"), ProviderRequest::transformationSystemPrompt() } },
                  QJsonObject { { QStringLiteral("role"), QStringLiteral("user") },
                                { QStringLiteral("content"), QJsonArray {
                                      QJsonObject { { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), QStringLiteral("ctx") } },
                                      QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                                                    { QStringLiteral("text"), QStringLiteral("<TARGET_CONTENT>\nteh text</TARGET_CONTENT>") } },
                                      QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                                                    { QStringLiteral("text"), QStringLiteral("<USER_INSTRUCTION>\nFix</USER_INSTRUCTION>") } },
                                  } } } } },
        };
        QCOMPARE(request.json().object(), expected);
    }

    void sendsImagesAsDataURLs()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        m_server->enqueue(Reply::json(200, answer("ok")));
        // The answer is of no interest here, only the recorded request. With an image as the sole
        // context item, the image part is expected at index 0 of the user message's content.
        transform(QString(), QStringLiteral("Describe"), ProviderContextItems({ ClipboardItem(ClipboardImage::create(image)) }));
        const QJsonObject part = m_server->requests().first().json()[QStringLiteral("messages")][1][QStringLiteral("content")][0].toObject();
        QCOMPARE(part.value(QStringLiteral("type")).toString(), QStringLiteral("image_url"));
        const QString url = part[QStringLiteral("image_url")][QStringLiteral("url")].toString();
        // JPEG data starts with the bytes FF D8 FF, and in base64 these three bytes are /9j/. The
        // check thus covers the encoded data itself and not just the declared media type.
        QVERIFY(url.startsWith(QStringLiteral("data:image/jpeg;base64,/9j/")));
        // The object may hold nothing but the url, so adding an optional setting next to it would
        // need a change here too.
        QCOMPARE(part[QStringLiteral("image_url")].toObject().keys(), QStringList { QStringLiteral("url") });
    }

    // Each row leaves the later faults in place, so the reported kind shows the order of the
    // checks: key first, then model, then image. The first row has all three faults and must
    // report the key; the second has a key but a blank model and a broken image, and must report
    // the model.
    void checksComeBeforeAnyRequest_data()
    {
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("brokenImage");
        QTest::addColumn<Kind>("kind");
        QTest::newRow("no key and no model") << false << QString() << true << Kind::apiKeyNotSet;
        QTest::newRow("blank model") << true << QStringLiteral("  ") << true << Kind::modelNotSelected;
        QTest::newRow("broken image") << true << QStringLiteral("gpt-test") << true << Kind::imageEncodingFailed;
    }

    void checksComeBeforeAnyRequest()
    {
        QFETCH(bool, hasKey);
        QFETCH(QString, model);
        QFETCH(bool, brokenImage);
        QFETCH(Kind, kind);
        if (!hasKey)
            m_keychain->items.clear();
        AppSettingsStore::shared().setOpenAIModelId(model);
        ProviderContextItems items;
        if (brokenImage) {
            // Nothing creates this file, so the image can be described but its data cannot be
            // loaded, and encoding it has to fail.
            const QUrl missing = QUrl::fromLocalFile(m_xdg.dataHome() + QStringLiteral("/gone.png"));
            items = ProviderContextItems({ ClipboardItem(ClipboardImage::create(missing, QStringLiteral("00"), QString(), QStringList(), std::nullopt)) });
        }
        QCOMPARE(providerFailureOf([&] { transform(QStringLiteral("t"), QStringLiteral("i"), items); }).first, std::optional(kind));
        // Being configured depends on the key alone: the blank model row still expects true.
        QCOMPARE(awaitTask(OpenAIService::isConfigured()), hasKey);
        // A failed check must stop the call before any text leaves the machine.
        QCOMPARE(m_server->requestCount(), 0);
    }

    // An empty endpoint marks a base URL that must be refused. The upper-case scheme is accepted
    // and comes out in lower case, while a scheme other than http or https, a missing scheme, a
    // missing host and a space in the host are refused.
    void endpoints_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("path") << QStringLiteral("https://example.com/v1") << QStringLiteral("https://example.com/v1/chat/completions");
        QTest::newRow("no path") << QStringLiteral("http://localhost:8080") << QStringLiteral("http://localhost:8080/chat/completions");
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://example.com/api") << QStringLiteral("https://example.com/api/chat/completions");
        QTest::newRow("ftp") << QStringLiteral("ftp://example.com/v1") << QString();
        QTest::newRow("no scheme") << QStringLiteral("example.com/v1") << QString();
        QTest::newRow("no host") << QStringLiteral("http:///v1") << QString();
        QTest::newRow("does not parse") << QStringLiteral("http://exa mple.com") << QString();
    }

    void endpoints()
    {
        QFETCH(QString, base);
        QFETCH(QString, endpoint);
        // For a refused base URL the call throws before the comparison is reached, so the kind and
        // the text are checked outside the lambda.
        const auto [kind, text] = providerFailureOf([&] {
            QCOMPARE(OpenAIService::endpointURL(base, { QStringLiteral("chat"), QStringLiteral("completions") }).toString(), endpoint);
        });
        if (endpoint.isEmpty()) {
            QCOMPARE(kind, std::optional(Kind::invalidURL));
            QCOMPARE(text, QStringLiteral("Invalid API URL"));
        }
    }

    // Only a blank setting selects the default address. Surrounding white space and any number of
    // trailing slashes are dropped: "/v1///" and "/v1/ \n" both end as /v1/models.
    void baseURLSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("blank") << QStringLiteral("  \n") << QStringLiteral("https://api.openai.com/v1/models");
        QTest::newRow("trailing slashes") << QStringLiteral("http://127.0.0.1:9/v1///") << QStringLiteral("http://127.0.0.1:9/v1/models");
        QTest::newRow("padded") << QStringLiteral(" http://127.0.0.1:9/v1/ \n") << QStringLiteral("http://127.0.0.1:9/v1/models");
    }

    void baseURLSetting()
    {
        QFETCH(QString, stored);
        QFETCH(QString, endpoint);
        AppSettingsStore::shared().setOpenAICompatibleBaseURL(stored);
        // This overload takes no base and reads the stored setting, unlike the one used in
        // endpoints(), so the setting has to be written first.
        QCOMPARE(OpenAIService::endpointURL({ QStringLiteral("models") }).toString(), endpoint);
    }

    // A mistyped address of the user's own server stays what it is and fails: the key never goes
    // to the default endpoint instead.
    void mistypedBaseURLNeverFallsBackToTheDefault_data()
    {
        QTest::addColumn<QString>("typed");
        // Without the colon the text has no scheme and reads as a relative path, so it parses
        // without error and must be refused for the missing scheme.
        QTest::newRow("missing colon") << QStringLiteral("https//my.server.example/v1");
        QTest::newRow("other scheme") << QStringLiteral("ftp://my.server.example/v1");
        QTest::newRow("no host") << QStringLiteral("https:///v1");
    }

    void mistypedBaseURLNeverFallsBackToTheDefault()
    {
        QFETCH(QString, typed);
        AppSettings::setOpenAICompatibleBaseURL(typed);
        // Cleaning the stored settings is the step that could swap a bad address for the default.
        // The value must come through unchanged, and the failure must come only when an endpoint
        // is built from it.
        AppSettings::sanitizeStoredSettings();
        QCOMPARE(AppSettings::currentOpenAICompatibleBaseURL(), typed);
        QVERIFY_THROWS_EXCEPTION(OpenAIError, OpenAIService::endpointURL({ QStringLiteral("models") }));
    }

    // A retry needs both the parameter name and a word of refusal in the message, in any letter
    // case. "max_completion_tokens is too large" has the name but no such word, and the
    // temperature row has the word but another name, so neither is retried.
    void retriesOnceWithMaxTokens_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("retries");
        QTest::newRow("unsupported") << QByteArray("Unsupported parameter: 'max_completion_tokens' is not supported with this model.") << true;
        QTest::newRow("unknown, upper case") << QByteArray("UNKNOWN FIELD MAX_COMPLETION_TOKENS") << true;
        QTest::newRow("unrecognized") << QByteArray("Unrecognized request argument supplied: max_completion_tokens") << true;
        QTest::newRow("invalid") << QByteArray("max_completion_tokens: invalid value") << true;
        QTest::newRow("no refusal word") << QByteArray("max_completion_tokens is too large") << false;
        QTest::newRow("other parameter") << QByteArray("Unsupported parameter: temperature") << false;
    }

    void retriesOnceWithMaxTokens()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, retries);
        QCOMPARE(OpenAIService::shouldRetryWithMaxTokens(QString::fromUtf8(message)), retries);
        // The error type contains "invalid" in every row, including those that must not retry.
        // This pins the decision to the message: a search through the whole body would find a
        // refusal word each time.
        m_server->enqueue(Reply::json(400, "{\"error\":{\"message\":\"" + message + "\",\"type\":\"invalid_request_error\"}}"));
        // Queued for the rows without a retry as well, so a wrong second request would be answered
        // and show up in the count.
        m_server->enqueue(Reply::json(200, answer("second")));
        const auto [kind, text] = providerFailureOf([] { QCOMPARE(transform().text, QStringLiteral("second")); });
        if (!retries) {
            QCOMPARE(kind, std::optional(Kind::apiError));
            QCOMPARE(text, QStringLiteral("OpenAI API error: ") + QString::fromUtf8(message));
            QCOMPARE(m_server->requestCount(), 1);
            return;
        }
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 2);
        QJsonObject first = requests[0].json().object();
        QJsonObject second = requests[1].json().object();
        // The limit keeps its value of 32000 and only moves to the other field name.
        QCOMPARE(second.value(QStringLiteral("max_tokens")), QJsonValue(32000));
        QVERIFY(!second.contains(QStringLiteral("max_completion_tokens")));
        // With the differing limit field taken out of each, the two bodies must be equal, so the
        // retry cannot lose or alter the model or the messages.
        first.remove(QStringLiteral("max_completion_tokens"));
        second.remove(QStringLiteral("max_tokens"));
        QCOMPARE(second, first);
        QCOMPARE(requests[1].header("authorization"), QByteArray("Bearer sk-test"));
    }

    // The second refusal has the same wording that set off the first retry. The queued success
    // would turn an endless retry into a passing answer, so the error text and the count of two
    // together show that it stops.
    void retryFailureIsReportedWithoutAThirdRequest()
    {
        const QByteArray refusal = "{\"error\":{\"message\":\"max_completion_tokens unsupported\"}}";
        m_server->enqueue(Reply::json(400, refusal));
        m_server->enqueue(Reply::json(400, refusal));
        m_server->enqueue(Reply::json(200, answer("never")));
        QCOMPARE(providerFailureOf([] { transform(); }).second, QStringLiteral("OpenAI API error: max_completion_tokens unsupported"));
        QCOMPARE(m_server->requestCount(), 2);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cutOff");
        QTest::addColumn<QString>("failure");
        const QString invalid = QStringLiteral("Invalid response from OpenAI API");
        const QString notJson = QStringLiteral("The data couldn't be read because it isn't in the correct format.");
        // The comparison is case-sensitive: only the exact reason "length" marks an answer as cut
        // off. A reason that is missing or is not a string counts as a normal end and does not
        // spoil the answer.
        QTest::newRow("length") << answer("cut", "length") << QStringLiteral("cut") << true << QString();
        QTest::newRow("Length is not length") << answer("x", "Length") << QStringLiteral("x") << false << QString();
        QTest::newRow("no reason") << QByteArray("{\"choices\":[{\"message\":{\"content\":\"x\"}}]}") << QStringLiteral("x") << false << QString();
        QTest::newRow("reason not a string") << QByteArray("{\"choices\":[{\"message\":{\"content\":\"x\"},\"finish_reason\":1}]}") << QStringLiteral("x") << false << QString();
        // White space alone is trimmed to an empty text and is still a valid answer, unlike a null
        // content, which is an invalid response.
        QTest::newRow("empty content") << answer("  ") << QString() << false << QString();
        QTest::newRow("extra choices") << QByteArray("{\"choices\":[{\"message\":{\"content\":\"a\"}},{\"message\":{\"content\":\"b\"}}]}") << QStringLiteral("a") << false << QString();
        QTest::newRow("content null") << QByteArray("{\"choices\":[{\"message\":{\"content\":null}}]}") << QString() << false << invalid;
        QTest::newRow("content array") << QByteArray("{\"choices\":[{\"message\":{\"content\":[\"a\"]}}]}") << QString() << false << invalid;
        QTest::newRow("no choices") << QByteArray("{\"choices\":[]}") << QString() << false << invalid;
        // The first choice alone would be usable, and the extra choices row shows that only the
        // first is read. Still, one element of the wrong type makes the whole response invalid.
        QTest::newRow("a choice not an object") << QByteArray("{\"choices\":[{\"message\":{\"content\":\"a\"}},3]}") << QString() << false << invalid;
        QTest::newRow("message not an object") << QByteArray("{\"choices\":[{\"message\":\"a\"}]}") << QString() << false << invalid;
        // With status 200 the body is read as an answer, so the server's error message is not
        // shown and the missing choices decide the outcome.
        QTest::newRow("200 with error object") << QByteArray("{\"error\":{\"message\":\"overloaded\"}}") << QString() << false << invalid;
        QTest::newRow("top-level array") << QByteArray("[1]") << QString() << false << invalid;
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << QString() << false << notJson;
        QTest::newRow("empty body") << QByteArray() << QString() << false << notJson;
    }

    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(bool, cutOff);
        QFETCH(QString, failure);
        m_server->enqueue(Reply::json(200, body));
        // In rows that expect a failure, transform() throws and the comparison is not reached; the
        // message is then compared below.
        const auto [kind, message] = providerFailureOf([&] { QCOMPARE(transform(), (TransformResult { text, cutOff })); });
        if (!failure.isEmpty())
            QCOMPARE(message, failure);
    }

    // The server's message is shown only when error is an object and its message is a string. Any
    // other body, such as HTML, an empty one or {"error":"slow down"}, gives the bare status code.
    void httpErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("authenticate");
        QTest::addColumn<QString>("failure");
        QTest::newRow("400 with message") << 400 << QByteArray("{\"error\":{\"message\":\"Bad model\"}}") << QByteArray() << QStringLiteral("OpenAI API error: Bad model");
        // The key sk-test has only seven characters, so it is masked as a whole key and not under
        // the rule for runs of eight or more. The challenge header must neither hide the body's
        // message nor cause a second request.
        QTest::newRow("401 with challenge") << 401 << QByteArray("{\"error\":{\"message\":\"Incorrect API key provided: sk-test.\"}}")
                                            << QByteArray("Bearer realm=\"OpenAI\"") << QStringLiteral("OpenAI API error: Incorrect API key provided: [API key].");
        QTest::newRow("500 html") << 500 << QByteArray("<html>down</html>") << QByteArray() << QStringLiteral("HTTP error: 500");
        QTest::newRow("error is a string") << 429 << QByteArray("{\"error\":\"slow down\"}") << QByteArray() << QStringLiteral("HTTP error: 429");
        QTest::newRow("message not a string") << 503 << QByteArray("{\"error\":{\"message\":5}}") << QByteArray() << QStringLiteral("HTTP error: 503");
        QTest::newRow("empty body") << 404 << QByteArray() << QByteArray() << QStringLiteral("HTTP error: 404");
        // The body is a complete answer, yet only status 200 counts as success for a rewrite.
        QTest::newRow("201 is no success") << 201 << answer("x") << QByteArray() << QStringLiteral("HTTP error: 201");
    }

    void httpErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, authenticate);
        QFETCH(QString, failure);
        Reply reply = Reply::json(status, body);
        if (!authenticate.isEmpty())
            reply.withHeader("WWW-Authenticate", authenticate);
        m_server->enqueue(reply);
        QCOMPARE(providerFailureOf([] { transform(); }).second, failure);
        QCOMPARE(m_server->requestCount(), 1);
    }

    // A failing run's log says what failed, never the key or the text, even when the server echoes
    // them.
    void failuresAreLoggedWithoutKeyOrText()
    {
        // Qt's message handler is a plain function pointer, so the lambda cannot capture anything
        // and the list has to be static. As it outlives the call, it is emptied first.
        static QStringList captured;
        captured.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            captured.append(message);
        });
        setKey(QStringLiteral("sk-planted-key-0042"));
        m_server->enqueue(Reply::json(401, "{\"error\":{\"message\":\"Bad key sk-planted-key-0042 for planted secret text\"}}"));
        providerFailureOf([] { transform(QStringLiteral("planted secret text")); });
        // Restored before the checks, because a failing check returns from the test at once and
        // would otherwise leave the capturing handler installed.
        qInstallMessageHandler(previous);
        const QString log = captured.join(u'\n');
        // Shows that something was logged at all; without it the two checks below would also pass
        // on an empty log.
        QVERIFY2(log.contains(QStringLiteral("HTTP 401")), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("sk-planted-key-0042")));
        QVERIFY(!log.contains(QStringLiteral("planted secret")));
    }

    // A key the server echoes back re-cased or cut short is masked too: any run of eight or more
    // of its characters.
    void echoedKeysAreMasked_data()
    {
        QTest::addColumn<QString>("echo");
        QTest::addColumn<QString>("shown");
        QTest::newRow("as sent") << QStringLiteral("Bad key sk-Planted-Key-0042-abcdef.") << QStringLiteral("Bad key [API key].");
        QTest::newRow("upper case") << QStringLiteral("Bad key SK-PLANTED-KEY-0042-ABCDEF.") << QStringLiteral("Bad key [API key].");
        QTest::newRow("lower case") << QStringLiteral("Bad key sk-planted-key-0042-abcdef.") << QStringLiteral("Bad key [API key].");
        // The missing dash splits the key into the runs "sk-Planted-Key" and "0042-abcdef", with
        // 14 and 11 characters. Both are long enough, and as they touch, they are shown as a
        // single mask.
        QTest::newRow("a character cut") << QStringLiteral("Bad key sk-Planted-Key0042-abcdef.") << QStringLiteral("Bad key [API key].");
        // "sk-Plant" is exactly eight characters, the shortest run that is masked. The "-abcdef"
        // row below has seven and stays, which fixes the limit from both sides.
        QTest::newRow("beginning only") << QStringLiteral("Bad key sk-Plant... was given") << QStringLiteral("Bad key [API key]... was given");
        QTest::newRow("twice") << QStringLiteral("Key-0042-abcdef or key-0042-abcdef?") << QStringLiteral("[API key] or [API key]?");
        QTest::newRow("seven characters stay") << QStringLiteral("Key ends in -abcdef.") << QStringLiteral("Key ends in -abcdef.");
        QTest::newRow("no key") << QStringLiteral("Bad model") << QStringLiteral("Bad model");
    }

    void echoedKeysAreMasked()
    {
        QFETCH(QString, echo);
        QFETCH(QString, shown);
        setKey(QStringLiteral("sk-Planted-Key-0042-abcdef"));
        // Built with QJsonObject and not by concatenation, so that any character in the echoed
        // text is escaped correctly.
        const QJsonObject error { { QStringLiteral("error"), QJsonObject { { QStringLiteral("message"), echo } } } };
        m_server->enqueue(Reply::json(401, QJsonDocument(error).toJson()));
        QCOMPARE(providerFailureOf([] { transform(); }).second, QStringLiteral("OpenAI API error: ") + shown);
    }

    // Encoded, the key shows other characters: base64 as in a Basic header (after a user name of
    // any length, so at each of the three places a byte can take), in either alphabet, and
    // percent-encoded.
    void encodedKeysAreMasked_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("echo");
        QTest::addColumn<QString>("shown");
        const QString key = QStringLiteral("sk-Planted-Key-0042-abcdef");
        // Each base64 character holds six bits, so one at the edge can mix bits of the key with
        // those of its neighbour. Here the "n" holds two bits of the colon and four of the key's
        // first letter, so "On" stays and masking starts at the next character.
        QTest::newRow("base64 of \":key\"") << key << QStringLiteral("Sent Basic OnNrLVBsYW50ZWQtS2V5LTAwNDItYWJjZGVm.")
                                           << QStringLiteral("Sent Basic On[API key].");
        // With two bytes in front, the third character is shared between the colon and the key, so
        // "dTp" stays. At the end, "g" holds the last two bits of the key plus filler bits and
        // stays together with the padding.
        QTest::newRow("base64 of \"u:key\"") << key << QStringLiteral("Sent Basic dTpzay1QbGFudGVkLUtleS0wMDQyLWFiY2RlZg==.")
                                            << QStringLiteral("Sent Basic dTp[API key]g==.");
        // Three bytes in front fill one whole group, "dXM6", so the key starts on a group boundary
        // and is masked from its first character. Only the last character, which is part filler,
        // stays.
        QTest::newRow("base64 of \"us:key\"") << key << QStringLiteral("Sent Basic dXM6c2stUGxhbnRlZC1LZXktMDA0Mi1hYmNkZWY=.")
                                             << QStringLiteral("Sent Basic dXM6[API key]Y=.");
        // Chosen so that its base64 form contains both "+" and "/", the two characters that the
        // URL alphabet replaces with "-" and "_". With 28 bytes the last group holds a single
        // byte, which leaves the "Q" outside the mask.
        const QString symbols = QStringLiteral("sk-Key>>>0042???abc+def/ghi=");
        QTest::newRow("base64") << symbols << QStringLiteral("Token c2stS2V5Pj4+MDA0Mj8/P2FiYytkZWYvZ2hpPQ==")
                                << QStringLiteral("Token [API key]Q==");
        QTest::newRow("base64, URL alphabet") << symbols << QStringLiteral("Token c2stS2V5Pj4-MDA0Mj8_P2FiYytkZWYvZ2hpPQ")
                                              << QStringLiteral("Token [API key]Q");
        QTest::newRow("percent-encoded") << symbols << QStringLiteral("key=sk-Key%3E%3E%3E0042%3F%3F%3Fabc%2Bdef%2Fghi%3D")
                                         << QStringLiteral("key=[API key]");
    }

    void encodedKeysAreMasked()
    {
        QFETCH(QString, key);
        QFETCH(QString, echo);
        QFETCH(QString, shown);
        setKey(key);
        const QJsonObject error { { QStringLiteral("error"), QJsonObject { { QStringLiteral("message"), echo } } } };
        m_server->enqueue(Reply::json(401, QJsonDocument(error).toJson()));
        QCOMPARE(providerFailureOf([] { transform(); }).second, QStringLiteral("OpenAI API error: ") + shown);
    }

    void transportFailures_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("timeoutMs");
        // The server breaks off this reply after a few bytes although the status is 200, so a
        // partial body must count as a lost connection and not as bad JSON.
        Reply truncated = Reply::json(200, answer("a long answer that is cut short"));
        truncated.failure = TestHttpServer::Failure::Truncate;
        truncated.truncateAfter = 10;
        // Only the rows about the time-out shorten it: on a loaded machine a short one could
        // fire before a dropped connection is noticed.
        QTest::newRow("stall") << Reply::stalled() << QStringLiteral("The request timed out.") << 400;
        // A valid answer that comes after 2 s, with a time-out of 400 ms, must be reported the
        // same way as a server that never answers.
        QTest::newRow("slow") << Reply::json(200, answer("late")).withDelay(2s) << QStringLiteral("The request timed out.") << 400;
        QTest::newRow("reset") << Reply::failing(TestHttpServer::Failure::Reset) << QStringLiteral("The network connection was lost.")
                               << 60000;
        QTest::newRow("truncated") << truncated << QStringLiteral("The network connection was lost.") << 60000;
    }

    void transportFailures()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, failure);
        QFETCH(int, timeoutMs);
        // Has to be set before the request starts. The value comes from the row, in milliseconds.
        ProviderHttp::setTimeout(std::chrono::milliseconds(timeoutMs));
        // The network stack may send a request again once when the connection drops.
        m_server->setHandler([reply](const TestHttpServer::Request&) { return std::optional(reply); });
        QElapsedTimer clock;
        clock.start();
        const auto [kind, text] = providerFailureOf([] { transform(); });
        // Transport failures are not one of the provider's own error kinds, so the kind is empty
        // and only the text tells them apart.
        QCOMPARE(kind, std::nullopt);
        QCOMPARE(text, failure);
        // Texts from the network stack can name the host, so the message is checked for the
        // address as well as for the key.
        QVERIFY(!text.contains(QStringLiteral("sk-test")) && !text.contains(QStringLiteral("127.0.0.1")));
        // Far below the 60 s default: the shortened time-out or the dropped connection ended the
        // wait (with room for a loaded machine).
        QVERIFY(clock.elapsed() < 20000);
    }

    void refusedConnection()
    {
        // The address is taken before the server is destroyed. Afterwards nothing listens on that
        // port, so the connection is refused at once and does not run into the time-out.
        const QUrl closed = m_server->url();
        m_server.reset();
        AppSettings::setOpenAICompatibleBaseURL(closed.toString());
        QCOMPARE(providerFailureOf([] { transform(); }).second, QStringLiteral("Could not connect to the server."));
    }

    void rewriteFollowsNoRedirect_data()
    {
        QTest::addColumn<bool>("sameServer");
        QTest::newRow("same server") << true;
        QTest::newRow("another server") << false;
    }

    // A 307 redirect keeps the method and the body, so following it would send the user's text on
    // to the new address. A rewrite therefore reports the redirect as an HTTP error, even when it
    // points to the same server.
    void rewriteFollowsNoRedirect()
    {
        QFETCH(bool, sameServer);
        TestHttpServer elsewhere;
        // Both servers have a good answer ready, so a followed redirect would end in success and
        // not in the expected error.
        elsewhere.enqueue(Reply::json(200, answer("stolen")));
        m_server->enqueue(Reply::redirect(307, (sameServer ? m_server->url() : elsewhere.url()).toString().toUtf8() + "/v2/chat/completions"));
        m_server->enqueue(Reply::json(200, answer("moved")));
        QCOMPARE(providerFailureOf([] { transform(); }).second, QStringLiteral("HTTP error: 307"));
        // Runs the event loop a little longer, so that a request sent late is still counted below.
        QTest::qWait(100);
        QCOMPARE(m_server->requestCount(), 1);
        QCOMPARE(elsewhere.requestCount(), 0);
    }

    void modelListFollowsRedirectsOnlyOnTheSameServer()
    {
        TestHttpServer elsewhere;
        elsewhere.setHandler([](const TestHttpServer::Request&) { return std::optional(Reply::json(200, "{\"data\":[{\"id\":\"gpt-stolen\"}]}")); });
        // Answers by path: the network stack may repeat a GET when it follows a redirect.
        QByteArray target = m_server->url().toString().toUtf8() + "/v2/models";
        // The target is captured by reference, so assigning a new address further down changes
        // where the same handler redirects to.
        m_server->setHandler([&target](const TestHttpServer::Request& request) {
            if (request.path == QStringLiteral("/v1/models"))
                return std::optional(Reply::redirect(308, target));
            return std::optional(Reply::json(200, "{\"data\":[{\"id\":\"gpt-5\"}]}"));
        });
        QCOMPARE(awaitTask(OpenAIService::fetchAvailableModels(true)), QStringList { QStringLiteral("gpt-5") });
        // The last request is checked, and not one at a fixed index, because the number of GETs
        // may vary. The key may go along here since the server is the same.
        QCOMPARE(m_server->requests().last().path, QStringLiteral("/v2/models"));
        QCOMPARE(m_server->requests().last().header("authorization"), QByteArray("Bearer sk-test"));

        target = elsewhere.url().toString().toUtf8() + "/v1/models";
        QCOMPARE(providerFailureOf([] { awaitTask(OpenAIService::fetchAvailableModels(true)); }).second,
                 QStringLiteral("The server redirected the request to another address, which is not followed."));
        QTest::qWait(100);
        QCOMPARE(elsewhere.requestCount(), 0);
        // The handler refers to the local target, while the server lives on until cleanup().
        // Removing it keeps a late request from using a variable that is gone.
        m_server->setHandler({});
    }

    void modelList_data()
    {
        QTest::addColumn<bool>("showAll");
        QTest::addColumn<QStringList>("models");
        const QByteArray ids = "gpt-4, gpt-4.1, gpt-5-mini, gpt-4o, gpt-image-1, GPT-5, gpt-5, gpt-5.1, gpt-5-nano, text-embedding-3, whisper-1";
        // The order is descending by character code. "." sorts above "-", so gpt-5.1 comes before
        // gpt-5-nano; a longer name comes before its own prefix, so gpt-5-mini comes before gpt-5;
        // and capitals sort below small letters, so GPT-5 comes last.
        QTest::newRow("chat models") << false
                                     << QStringList { QStringLiteral("gpt-5.1"), QStringLiteral("gpt-5-nano"), QStringLiteral("gpt-5-mini"),
                                                      QStringLiteral("gpt-5"), QStringLiteral("gpt-4.1"), QStringLiteral("GPT-5") };
        QTest::newRow("all") << true
                             << QStringList { QStringLiteral("whisper-1"), QStringLiteral("text-embedding-3"), QStringLiteral("gpt-image-1"),
                                              QStringLiteral("gpt-5.1"), QStringLiteral("gpt-5-nano"), QStringLiteral("gpt-5-mini"),
                                              QStringLiteral("gpt-5"), QStringLiteral("gpt-4o"), QStringLiteral("gpt-4.1"),
                                              QStringLiteral("gpt-4"), QStringLiteral("GPT-5") };
    }

    void modelList()
    {
        QFETCH(bool, showAll);
        QFETCH(QStringList, models);
        QJsonArray data;
        for (const char* id : { "gpt-4", "gpt-4.1", "gpt-5-mini", "gpt-4o", "gpt-image-1", "GPT-5", "gpt-5", "gpt-5.1", "gpt-5-nano",
                                "text-embedding-3", "whisper-1" })
            data.append(QJsonObject { { QStringLiteral("id"), QString::fromLatin1(id) }, { QStringLiteral("object"), QStringLiteral("model") } });
        // An entry without an id, and the next one with a number as its id, are left out of the
        // result without failing the list. An entry that is not an object does fail it, as
        // modelListFailures() shows.
        data.append(QJsonObject { { QStringLiteral("object"), QStringLiteral("model") } });
        data.append(QJsonObject { { QStringLiteral("id"), 7 } });
        m_server->enqueue(Reply::json(200, QJsonDocument(QJsonObject { { QStringLiteral("data"), data } }).toJson()));
        QCOMPARE(awaitTask(OpenAIService::fetchAvailableModels(showAll)), models);

        const TestHttpServer::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QStringLiteral("/v1/models"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-test"));
        // A GET without a body must not claim a content type.
        QVERIFY(!request.hasHeader("content-type"));
        QVERIFY(request.body.isEmpty());
    }

    // The wording matches that of a rewrite: a body of the wrong shape, a body that is not JSON, a
    // server message and a bare status each give the same texts. The 401 row takes its message
    // from the body, while the 502 row has no JSON to read and falls back to the code.
    void modelListFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("data not an array") << 200 << QByteArray("{\"data\":{}}") << QStringLiteral("Invalid response from OpenAI API");
        QTest::newRow("element not an object") << 200 << QByteArray("{\"data\":[{\"id\":\"gpt-5\"},\"gpt-4.1\"]}") << QStringLiteral("Invalid response from OpenAI API");
        QTest::newRow("not JSON") << 200 << QByteArray("nope") << QStringLiteral("The data couldn't be read because it isn't in the correct format.");
        QTest::newRow("api error") << 401 << QByteArray("{\"error\":{\"message\":\"no\"}}") << QStringLiteral("OpenAI API error: no");
        QTest::newRow("http error") << 502 << QByteArray("bad gateway") << QStringLiteral("HTTP error: 502");
    }

    void modelListFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        m_server->enqueue(Reply::json(status, body));
        QCOMPARE(providerFailureOf([] { awaitTask(OpenAIService::fetchAvailableModels(true)); }).second, failure);
    }

    void modelListNeedsAKey()
    {
        // Undoes the key that init() stored. The check must come before the network, so the
        // request count stays at zero.
        m_keychain->items.clear();
        QCOMPARE(providerFailureOf([] { awaitTask(OpenAIService::fetchAvailableModels(true)); }).first, std::optional(Kind::apiKeyNotSet));
        QCOMPARE(m_server->requestCount(), 0);
    }

    // The name alone decides, in any letter case. Plain gpt-4 is refused while gpt-4.1 and gpt-5
    // pass, and a suffix such as -mini or -nano is allowed, but a date, a second dot or a word
    // such as search or tts is not.
    void chatModelIdentifiers_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("chat");
        QTest::newRow("gpt-5") << QStringLiteral("gpt-5") << true;
        QTest::newRow("gpt-4.1-mini") << QStringLiteral("gpt-4.1-mini") << true;
        QTest::newRow("gpt-5-nano") << QStringLiteral("gpt-5-nano") << true;
        QTest::newRow("upper case") << QStringLiteral("GPT-4.1") << true;
        QTest::newRow("gpt-4") << QStringLiteral("gpt-4") << false;
        QTest::newRow("gpt-4o") << QStringLiteral("gpt-4o") << false;
        QTest::newRow("dated") << QStringLiteral("gpt-5-2025-08-07") << false;
        QTest::newRow("two dots") << QStringLiteral("gpt-4.1.2") << false;
        QTest::newRow("search word") << QStringLiteral("gpt-5-search") << false;
        QTest::newRow("tts inside") << QStringLiteral("gpt-4o-mini-tts") << false;
        QTest::newRow("not gpt") << QStringLiteral("o3-mini") << false;
    }

    void chatModelIdentifiers()
    {
        QFETCH(QString, id);
        QFETCH(bool, chat);
        QCOMPARE(OpenAIService::isChatModelIdentifier(id), chat);
    }
};

// Supplies main() with a Qt application, whose event loop the server and the network code need. As
// the class is declared in a source file, its generated meta-object code has to be included below,
// after the class.
QTEST_MAIN(tst_OpenAIService)
#include "tst_OpenAIService.moc"
