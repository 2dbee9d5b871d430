/*
 * Submits a prompt through the view model and the live provider client to a local HTTP server, and
 * checks what the user is left with when no answer comes. The fixture first points the shared
 * settings, keyring and timeout at that server. A test then enqueues the server's reply, calls
 * submit and pumps events with runUntil until the awaited state appears. Both tests use a stalled
 * reply: one ends by timeout, the other by a stop.
 */
#include "WorkflowFixture.h"

#include "AI/ProviderHttp.h"
#include "AI/ProviderServices.h"
#include "Model/APIKeyStore.h"
#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "InMemoryKeychain.h"
#include "Platform/Platform.h"
#include "TestHttpServer.h"
#include "Workflow/ContentViewModel.h"

#include <QCoreApplication>
#include <QTest>
#include <functional>

using namespace std::chrono_literals;

namespace {

// The view model on the live provider clients, talking to a local OpenAI-compatible server.
struct HttpFixture : WorkflowFixture {
    // The base fixture and the server member are constructed before this body runs, so these
    // settings replace earlier ones and server.url() can be used.
    explicit HttpFixture(std::chrono::milliseconds timeout)
    {
        ProviderServices::setShared(nullptr);
        auto keychain = std::make_unique<InMemoryKeychain>();
        keychain->items.insert({ keychainServiceName(), apiKeyAccount(AppSettings::CustomProvider::openAI) }, QByteArray("sk-test"));
        Platform::setKeychain(std::move(keychain));
        AppSettingsStore& settings = AppSettingsStore::shared();
        settings.setAiProviderRaw("custom_key");
        settings.setCustomProviderRaw("openai");
        settings.setOpenAIModelId("gpt-test");
        settings.setExternalProviderDisclosureDisabled(true);
        AppSettings::setOpenAICompatibleBaseURL(server.url().toString() + QStringLiteral("/v1"));
        ProviderHttp::setTimeout(timeout);
    }
    // Runs before the server member and the base fixture are destroyed, so late replies still find
    // both alive.
    ~HttpFixture()
    {
        // An aborted reply reports its end a few turns later; the request's coroutines end then.
        for (int round = 0; round < 10; ++round)
            QCoreApplication::processEvents();
        // The timeout is shared by the whole process and would otherwise carry a test's 300 ms
        // into the next one.
        ProviderHttp::setTimeout(60s);
    }

    // Runs the manual scheduler's due work and Qt's events until `done`.
    bool runUntil(const std::function<bool()>& done)
    {
        // Work on the manual scheduler waits for settle(), so each poll runs it before asking.
        // After 10 s without success this returns false.
        return QTest::qWaitFor([&] {
            settle();
            return done();
        }, 10000);
    }

    ContentViewModel& submit(const QString& prompt)
    {
        ContentViewModel& model = makeViewModel();
        model.applyGrabbedText(QStringLiteral("some text"), std::nullopt);
        model.setInputText(prompt);
        model.requests().submitPrompt();
        return model;
    }

    TestHttpServer server;
};

} // namespace

class tst_PromptRequestHttp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aStalledAnswerTimesOutAndGivesThePromptBack()
    {
        HttpFixture f(300ms);
        f.server.enqueue(TestHttpServer::Reply::stalled());
        ContentViewModel& model = f.submit(QStringLiteral("Fix it"));

        QVERIFY(f.runUntil([&] { return !model.requests().isProcessing(); }));
        // Exactly one request shows that a timeout is not retried.
        QCOMPARE(f.server.requestCount(), 1);
        QCOMPARE(model.requests().errorMessage(), std::optional<QString>(QStringLiteral("The request timed out.")));
        QCOMPARE(model.inputText(), QStringLiteral("Fix it"));
    }

    void stopClosesTheConnection()
    {
        // With 60 s the timeout cannot be what closes the connection within the 5 s waited below.
        HttpFixture f(60s);
        f.server.enqueue(TestHttpServer::Reply::stalled());
        ContentViewModel& model = f.submit(QStringLiteral("Fix it"));
        // Without a request at the server there would be no connection to look up afterwards.
        QVERIFY(f.runUntil([&] { return f.server.requestCount() == 1; }));

        model.requests().stopProcessing();

        QVERIFY(f.server.waitForConnectionClosed(f.server.requests().first().connection, 5s));
        QVERIFY(!model.requests().isProcessing());
        QVERIFY(!model.requests().errorMessage());
        QCOMPARE(model.inputText(), QStringLiteral("Fix it"));
    }
};

QTEST_GUILESS_MAIN(tst_PromptRequestHttp)
#include "tst_PromptRequestHttp.moc"
