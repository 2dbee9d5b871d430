#include "GatedKeychain.h"

#include "AI/ClaudeService.h"
#include "AI/GeminiService.h"
#include "AI/LocalModelHolder.h"
#include "FakeModelRuntime.h"
#include "Model/APIKeyStore.h"
#include "Model/AppSettingsStore.h"
#include "InMemoryBundleInfo.h"
#include "InMemoryKeychain.h"
#include "InMemoryUserDefaults.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "Platform/QtScheduler.h"
#include "AwaitTask.h"
#include "TemporaryXdg.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "Workflow/AIProviderFormModel.h"
#include "Workflow/BaseURLSafety.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

using Vendor = AppSettings::CustomProvider;
using Reply = TestHttpServer::Reply;

namespace {

const QByteArray openAIList = R"({"data":[{"id":"gpt-4.1"},{"id":"gpt-5"},{"id":"text-embedding-3"},{"id":"gpt-5-mini"}]})";
const QByteArray claudeList = R"({"data":[{"id":"claude-a"},{"id":"claude-b"}]})";
const QByteArray geminiList = R"({"models":[{"name":"models/gemini-2.5-pro","supportedGenerationMethods":["generateContent"]},
    {"name":"models/gemini-2.5-flash","supportedGenerationMethods":["generateContent"]}]})";

QByteArray listFor(const QString& path)
{
    if (path.endsWith(QLatin1String("/v1/models")) && path.startsWith(QLatin1String("/openai")))
        return openAIList;
    return path == QLatin1String("/v1/models") ? claudeList : geminiList;
}

} // namespace

// The AI provider section's state against the test HTTP server, in-memory settings and keyring.
class tst_AIProviderFormModel : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    InMemoryKeychain* m_keychain = nullptr;
    std::unique_ptr<AIProviderFormModel> m_model;

    AIProviderFormModel& model()
    {
        if (!m_model) {
            m_model = std::make_unique<AIProviderFormModel>();
            m_model->load();
        }
        return *m_model;
    }
    void storeKey(Vendor vendor, const QByteArray& key) { m_keychain->items.insert({ keychainServiceName(), apiKeyAccount(vendor) }, key); }
    std::optional<QByteArray> storedKey(Vendor vendor) const
    {
        const auto found = m_keychain->items.constFind({ keychainServiceName(), apiKeyAccount(vendor) });
        return found == m_keychain->items.constEnd() ? std::nullopt : std::optional(*found);
    }
    QString openAIBase() const { return m_server->url().toString() + QStringLiteral("/openai/v1"); }
    void answerLists()
    {
        m_server->setHandler([](const TestHttpServer::Request& request) { return Reply::json(200, listFor(request.path)); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        Platform::setMainScheduler(std::make_unique<QtScheduler>());
        Platform::setBundleInfo(std::make_unique<InMemoryBundleInfo>());
    }

    void init()
    {
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        auto keychain = std::make_unique<InMemoryKeychain>();
        m_keychain = keychain.get();
        Platform::setKeychain(std::move(keychain));
        m_server = std::make_unique<TestHttpServer>();
        ClaudeService::setServiceBaseURL(m_server->url());
        GeminiService::setServiceBaseURL(QUrl(m_server->url().toString() + QStringLiteral("/v1beta/")));
        AppSettings::setOpenAICompatibleBaseURL(openAIBase());
    }

    void cleanup()
    {
        m_model.reset();
        m_server.reset();
        Platform::setMainScheduler(std::make_unique<QtScheduler>());
    }

    void baseURLValidity_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("asks");
        QTest::newRow("empty") << "" << true << false;
        QTest::newRow("ftp") << "ftp://x" << false << false;
        QTest::newRow("no host") << "https:///v1" << false << false;
        QTest::newRow("upper-case scheme") << "HTTPS://h/v1" << true << false;
        QTest::newRow("padded") << " https://h/v1 " << true << false;
        QTest::newRow("no scheme") << "h/v1" << false << false;
        QTest::newRow("space in host") << "https://a b" << false << false;
        QTest::newRow("loopback address") << "http://127.1.2.3" << true << false;
        QTest::newRow("IPv6 loopback") << "http://[::1]:8080/v1" << true << false;
        QTest::newRow("localhost in capitals") << "http://LOCALHOST/v1" << true << false;
        QTest::newRow("localhost as a prefix") << "http://localhost.evil.example/v1" << true << true;
        QTest::newRow("any address") << "http://0.0.0.0/v1" << true << true;
        QTest::newRow("private network") << "http://10.0.0.5/v1" << true << true;
    }

    // Which base URLs pass, and which plain-http ones need the user's consent.
    void baseURLValidity()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(bool, asks);
        QCOMPARE(BaseURLSafety::isValid(text), valid);
        QCOMPARE(BaseURLSafety::needsPlainHttpConsent(text), asks);
    }

    void listsPerVendor_data()
    {
        QTest::addColumn<Vendor>("vendor");
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("openai") << Vendor::openAI << QStringList { "gpt-5-mini", "gpt-5", "gpt-4.1" } << "gpt-5-mini";
        QTest::newRow("claude") << Vendor::claude << QStringList { "claude-b", "claude-a" } << "claude-b";
        QTest::newRow("gemini") << Vendor::gemini << QStringList { "gemini-2.5-pro", "gemini-2.5-flash" } << "gemini-2.5-pro";
    }

    // A keyed vendor's list loads in the client's order; while no model is chosen, its first chat
    // model is chosen and stored.
    void listsPerVendor()
    {
        QFETCH(Vendor, vendor);
        QFETCH(QStringList, models);
        QFETCH(QString, chosen);
        answerLists();
        storeKey(vendor, "key-1");
        awaitTask(model().readKeys());
        model().loadModelsForConfiguredProviders();
        QTRY_COMPARE(model().models(vendor), models);
        QVERIFY(!model().isLoading(vendor));
        QCOMPARE(model().modelId(vendor), chosen);
        const QStringList stored { AppSettingsStore::shared().openAIModelId(), AppSettingsStore::shared().claudeModelId(),
                                   AppSettingsStore::shared().geminiModelId() };
        QCOMPARE(stored.count(chosen), 1);
        QCOMPARE(stored.count(QString()), 2);
        QCOMPARE(model().modelMenuPlaceholder(vendor), std::nullopt);
        QCOMPARE(model().statusLine(vendor), QString());
    }

    void fullListChoosesAChatModel_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("past embedding and speech models")
            << QByteArray(R"({"data":[{"id":"whisper-1"},{"id":"gpt-4.1"},{"id":"tts-1"},{"id":"text-embedding-3"}]})")
            << "gpt-4.1";
        QTest::newRow("no chat model: none")
            << QByteArray(R"({"data":[{"id":"whisper-1"},{"id":"text-embedding-3"}]})") << "";
    }

    // With "Show all models" on, the sorted list may begin with a model that cannot chat: the first
    // one that can is chosen, and none when none can.
    void fullListChoosesAChatModel()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, chosen);
        m_server->setHandler([list](const TestHttpServer::Request&) { return Reply::json(200, list); });
        storeKey(Vendor::openAI, "key-1");
        awaitTask(model().readKeys());
        model().setShowAllModels(true);
        QTRY_VERIFY(!model().models(Vendor::openAI).isEmpty());
        QTRY_VERIFY(!model().isLoading(Vendor::openAI));
        QCOMPARE(model().modelId(Vendor::openAI), chosen);
        QCOMPARE(AppSettingsStore::shared().openAIModelId(), chosen);
        QCOMPARE(model().modelMenuPlaceholder(Vendor::openAI),
                 chosen.isEmpty() ? std::optional(QStringLiteral("Select a model")) : std::nullopt);
    }

    // A stored id that the list lacks stays; the menu then offers "Select a model".
    void storedIdMissingFromTheListStays()
    {
        answerLists();
        AppSettingsStore::shared().setClaudeModelId(QStringLiteral("claude-old"));
        storeKey(Vendor::claude, "key-1");
        awaitTask(model().readKeys());
        model().loadModelsForConfiguredProviders();
        QTRY_VERIFY(!model().models(Vendor::claude).isEmpty());
        QCOMPARE(model().modelId(Vendor::claude), QStringLiteral("claude-old"));
        QCOMPARE(AppSettingsStore::shared().claudeModelId(), QStringLiteral("claude-old"));
        QCOMPARE(model().modelMenuPlaceholder(Vendor::claude), QStringLiteral("Select a model"));
    }

    void failedListSaysWhatHappened_data()
    {
        QTest::addColumn<Vendor>("vendor");
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("status");
        QTest::newRow("refused key") << Vendor::gemini << QString() << QByteArray(R"({"error":{"message":"bad key"}})")
                                     << "Gemini API error: bad key";
        QTest::newRow("unreachable server") << Vendor::openAI << "http://127.0.0.1:1/v1" << QByteArray()
                                            << "Could not connect to the server.";
        QTest::newRow("empty list") << Vendor::claude << QString() << QByteArray(R"({"data":[]})")
                                    << "No models found for this key.";
    }

    // The status line gives the request's own error; only a list that came back empty says that
    // no models were found.
    void failedListSaysWhatHappened()
    {
        QFETCH(Vendor, vendor);
        QFETCH(QString, baseURL);
        QFETCH(QByteArray, answer);
        QFETCH(QString, status);
        m_server->setHandler([answer](const TestHttpServer::Request&) {
            return Reply::json(answer.contains("error") ? 401 : 200, answer);
        });
        if (!baseURL.isEmpty())
            AppSettings::setOpenAICompatibleBaseURL(baseURL);
        storeKey(vendor, "key-1");
        awaitTask(model().readKeys());
        model().loadModelsForConfiguredProviders();
        QTRY_VERIFY(!model().isLoading(vendor));
        QCOMPARE(model().statusLine(vendor), status);
        QCOMPARE(model().modelId(vendor), QString());
        QVERIFY(!model().statusLine(vendor).contains(QLatin1String("key-1")));
    }

    // Only the newest request of a vendor counts: an older one that fails later changes nothing.
    void olderFailureAfterNewerSuccessIsDropped()
    {
        int served = 0;
        m_server->setHandler([&served](const TestHttpServer::Request& request) -> std::optional<Reply> {
            if (++served == 1)
                return Reply::json(500, "{}").withDelay(std::chrono::milliseconds(400));
            return Reply::json(200, listFor(request.path));
        });
        storeKey(Vendor::claude, "key-1");
        model().setVendor(Vendor::claude);
        awaitTask(model().readKeys());
        QSignalSpy ended(&model(), &AIProviderFormModel::listRequestEnded);
        model().loadModelsForConfiguredProviders();
        QVERIFY(m_server->waitForRequests(1));
        model().loadModelsForConfiguredProviders();
        QTRY_COMPARE(model().models(Vendor::claude), (QStringList { "claude-b", "claude-a" }));
        QTRY_COMPARE(ended.count(), 2);
        QCOMPARE(model().models(Vendor::claude), (QStringList { "claude-b", "claude-a" }));
        QVERIFY(!model().isLoading(Vendor::claude));
    }

    // Editing the base URL empties the list at once and asks nothing until Return or until the
    // field is left: the key never goes to a half-typed address.
    void editingTheBaseURLWaitsForReturn()
    {
        answerLists();
        storeKey(Vendor::openAI, "key-1");
        awaitTask(model().readKeys());
        model().loadModelsForConfiguredProviders();
        QTRY_VERIFY(!model().models(Vendor::openAI).isEmpty());
        m_server->clearRequests();

        model().setBaseURLInput(openAIBase() + QStringLiteral("/"));
        QVERIFY(model().models(Vendor::openAI).isEmpty());
        QCOMPARE(model().statusLine(Vendor::openAI), QStringLiteral("No models found for this key."));
        QCOMPARE(m_server->requestCount(), 0);
        QVERIFY(model().submitBaseURL());
        QTRY_VERIFY(!model().models(Vendor::openAI).isEmpty());
        QCOMPARE(m_server->requestCount(), 1);
        model().finishBaseURLEditing(); // Return also ends the editing
        QVERIFY(!model().isLoading(Vendor::openAI));

        model().setBaseURLInput(openAIBase());
        QVERIFY(model().models(Vendor::openAI).isEmpty());
        model().finishBaseURLEditing();
        QTRY_VERIFY(!model().models(Vendor::openAI).isEmpty());
        QCOMPARE(m_server->requestCount(), 2);
    }

    // Plain http to another computer is stored only with consent; a stored one loads with the
    // warning and asks nothing.
    void plainHttpNeedsConsent()
    {
        const QString stored = AppSettingsStore::shared().openAICompatibleBaseURL();
        model().setBaseURLInput(QStringLiteral("http://10.0.0.5/v1"));
        QCOMPARE(model().baseURLWarning(), BaseURLSafety::plainHttpWarning);
        QCOMPARE(AppSettingsStore::shared().openAICompatibleBaseURL(), stored);
        QVERIFY(model().baseURLNeedsConsent());
        QVERIFY(!model().submitBaseURL());
        QCOMPARE(AppSettingsStore::shared().openAICompatibleBaseURL(), stored);

        model().acceptPlainHttp();
        QCOMPARE(AppSettingsStore::shared().openAICompatibleBaseURL(), QStringLiteral("http://10.0.0.5/v1"));
        QVERIFY(!model().baseURLNeedsConsent());
        model().load();
        QCOMPARE(model().baseURLInput(), QStringLiteral("http://10.0.0.5/v1"));
        QCOMPARE(model().baseURLWarning(), BaseURLSafety::plainHttpWarning);
        QVERIFY(!model().baseURLNeedsConsent());

        model().setBaseURLInput(QStringLiteral("http://localhost:11434/v1"));
        QCOMPARE(model().baseURLWarning(), QString());
        QCOMPARE(AppSettingsStore::shared().openAICompatibleBaseURL(), QStringLiteral("http://localhost:11434/v1"));
    }

    void restoreDefault()
    {
        model().setBaseURLInput(QStringLiteral(" https://api.openai.com/v1 "));
        QVERIFY(model().canRestoreDefaultBaseURL());
        model().restoreDefaultBaseURL();
        QCOMPARE(model().baseURLInput(), QStringLiteral("https://api.openai.com/v1"));
        QVERIFY(!model().canRestoreDefaultBaseURL());
    }

    void clearingAKey_data()
    {
        QTest::addColumn<QString>("cleared");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces only") << "   ";
    }

    // Clearing a key deletes its item, empties the list and the model id, and stores the empty id.
    void clearingAKey()
    {
        QFETCH(QString, cleared);
        answerLists();
        storeKey(Vendor::claude, "key-1");
        awaitTask(model().readKeys());
        model().loadModelsForConfiguredProviders();
        QTRY_VERIFY(!model().models(Vendor::claude).isEmpty());
        model().setModelId(Vendor::claude, QStringLiteral("claude-b"));
        model().setKeyInput(Vendor::claude, cleared);
        QTRY_VERIFY(!storedKey(Vendor::claude));
        QVERIFY(model().models(Vendor::claude).isEmpty());
        QCOMPARE(model().modelId(Vendor::claude), QString());
        QCOMPARE(AppSettingsStore::shared().claudeModelId(), QString());
        QCOMPARE(model().statusLine(Vendor::claude), QStringLiteral("Add a key to load models."));
        QCOMPARE(model().modelMenuPlaceholder(Vendor::claude), QStringLiteral("Add a key to load models"));
    }

    // Typing against a keyring that answers late: one write, of the last text, and one list
    // request, for that text.
    void fastTypingEndsWithTheLastText()
    {
        answerLists();
        auto gated = std::make_unique<GatedKeychain>();
        GatedKeychain* keychain = gated.get();
        Platform::setKeychain(std::move(gated));
        for (const QString& text : { QStringLiteral("s"), QStringLiteral("sk"), QStringLiteral("sk-1"), QStringLiteral("sk-12") })
            model().setKeyInput(Vendor::openAI, text);
        keychain->open();
        QTRY_COMPARE(keychain->items.items.value({ keychainServiceName(), apiKeyAccount(Vendor::openAI) }), QByteArray("sk-12"));
        QTRY_VERIFY(!model().models(Vendor::openAI).isEmpty());
        QCOMPARE(m_server->requestCount(), 1);
        QCOMPARE(m_server->requests().at(0).header("authorization"), QByteArray("Bearer sk-12"));
        QCOMPARE(keychain->items.operationCount, 1 + 1); // one write, the list's read
    }

    // Keystrokes a few milliseconds apart reach neither the keyring nor the server: once typing
    // pauses, the key as it then stands is written once and its list asked for once, with it.
    void typingWaitsForAPause()
    {
        using namespace std::chrono_literals;
        answerLists();
        auto manual = std::make_unique<ManualScheduler>();
        ManualScheduler* scheduler = manual.get();
        Platform::setMainScheduler(std::move(manual));
        const QString key = QStringLiteral("sk-planted-4242");
        for (qsizetype length = 11; length <= key.size(); ++length) {
            model().setKeyInput(Vendor::openAI, key.left(length));
            scheduler->advance(20ms);
        }
        QCOMPARE(model().statusLine(Vendor::openAI), QStringLiteral("Loading models..."));
        scheduler->advance(AIProviderFormModel::typingPause - 21ms);
        QCOMPARE(m_keychain->operationCount, 0);
        QCOMPARE(m_server->requestCount(), 0);

        scheduler->advance(1ms);
        QTRY_VERIFY(!model().models(Vendor::openAI).isEmpty());
        QCOMPARE(storedKey(Vendor::openAI), key.toUtf8());
        QCOMPARE(m_server->requestCount(), 1);
        QCOMPARE(m_server->requests().at(0).header("authorization"), "Bearer " + key.toUtf8());
        QCOMPARE(m_keychain->operationCount, 1 + 1); // one write, the list's read

        // The next burst: again one write and one request, for its last text.
        model().setKeyInput(Vendor::openAI, key + QStringLiteral("x"));
        scheduler->advance(100ms);
        model().setKeyInput(Vendor::openAI, key + QStringLiteral("xy"));
        scheduler->advance(AIProviderFormModel::typingPause);
        QTRY_COMPARE(m_server->requestCount(), 2);
        QCOMPARE(m_server->requests().at(1).header("authorization"), "Bearer " + key.toUtf8() + "xy");
        QCOMPARE(storedKey(Vendor::openAI), key.toUtf8() + "xy");
        QCOMPARE(m_keychain->operationCount, 2 + 2);
    }

    // Closing the window writes a key that still waits for the pause.
    void closingWritesAWaitingKey()
    {
        Platform::setMainScheduler(std::make_unique<ManualScheduler>());
        model().setKeyInput(Vendor::claude, QStringLiteral("sk-ant-1"));
        QVERIFY(!storedKey(Vendor::claude));
        model().writePendingKeys();
        QTRY_COMPARE(storedKey(Vendor::claude), QByteArray("sk-ant-1"));
    }

    // A keyring that fails is said under the field until an operation succeeds.
    void keyringFailureLine()
    {
        m_keychain->failure = Keychain::Status::unavailable;
        model().setKeyInput(Vendor::gemini, QStringLiteral("AIza-1"));
        QTRY_COMPARE(model().keyFailure(Vendor::gemini), Keychain::failureMessage(Keychain::Status::unavailable));
        awaitTask(model().readKeys());
        QCOMPARE(model().keyFailure(Vendor::gemini), Keychain::failureMessage(Keychain::Status::unavailable));
        m_keychain->failure.reset();
        model().setKeyInput(Vendor::gemini, QStringLiteral("AIza-12"));
        QTRY_COMPARE(model().keyFailure(Vendor::gemini), QString());
    }

    void unloadChoices_data()
    {
        QTest::addColumn<qint64>("chosen");
        QTest::addColumn<qint64>("stored");
        QTest::newRow("never") << qint64(0) << qint64(0);
        QTest::newRow("default") << qint64(15) << qint64(15);
        QTest::newRow("not offered") << qint64(10) << qint64(15);
    }

    void unloadChoices()
    {
        QFETCH(qint64, chosen);
        QFETCH(qint64, stored);
        model().setUnloadAfterMinutes(chosen);
        QCOMPARE(AppSettingsStore::shared().localModelUnloadAfterMinutes(), stored);
    }

    void deletionFailure_data()
    {
        QTest::addColumn<bool>("systemError");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused by the system")
            << true << QStringLiteral("Quorvel could not delete the folder \u201C%1\u201D: Permission denied.");
        QTest::newRow("unknown failure") << false << QStringLiteral("The model could not be deleted.");
    }

    // One deletion at a time; a failure names the folder and the system's reason where there is one,
    // and the list is read again from disk.
    void deletionFailure()
    {
        QFETCH(bool, systemError);
        QFETCH(QString, message);
        TemporaryXdg xdg;
        const QString folder = xdg.cacheHome() + QStringLiteral("/Quorvel/models/org/model");
        writeFile(folder + QStringLiteral("/config.json"), QByteArray("{}"));
        writeFile(folder + QStringLiteral("/model.safetensors"), QByteArray(1000, 'x'));
        GatedKeychain gate;
        AIProviderFormModel form([&gate, systemError](LocalAIService::DownloadedModel model) -> QCoro::Task<> {
            co_await qCoro(&gate, &GatedKeychain::opened);
            if (!systemError)
                throw 42;
            throw std::filesystem::filesystem_error("remove_all", model.directoryURL.toLocalFile().toStdString(),
                                                    std::make_error_code(std::errc::permission_denied));
        });
        form.load();
        QCOMPARE(form.downloadedModels().size(), 1);
        QSignalSpy alerts(&form, &AIProviderFormModel::alertRequested);
        form.requestModelDeletion(form.downloadedModels().first());
        QVERIFY(form.deleteModelMessage().startsWith(QStringLiteral("This will remove org/model from this computer.")));
        form.confirmModelDeletion();
        QVERIFY(form.isDeletingModel());
        QVERIFY(!form.pendingDeletion());
        gate.open();
        QTRY_VERIFY(!form.isDeletingModel());
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.at(0).at(0).toString(), QStringLiteral("Could Not Delete Model"));
        QCOMPARE(alerts.at(0).at(1).toString(), systemError ? message.arg(folder) : message);
        QCOMPARE(form.downloadedModels().size(), 1);
    }

    // A partly downloaded model says how far it came and offers its download, which the app runs;
    // meanwhile the row shows the download's progress, and once it ends the list is read again.
    void aPartlyDownloadedModelResumes()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        TemporaryXdg xdg;
        const QString id = QStringLiteral("mlx-community/Qwen3.5-2B-6bit");
        const QString folder = xdg.cacheHome() + QStringLiteral("/Quorvel/models/") + id;
        writeFile(folder + QStringLiteral("/config.json"), QByteArray(200, ' '));
        writeFile(folder + QStringLiteral("/.cache/quorvel/download/model.safetensors.0123abcd.incomplete"), QByteArray(800'000, 'x'));
        QStringList resumed;
        AIProviderFormModel form({}, [&resumed](const QString& modelId) { resumed << modelId; });
        form.load();
        QCOMPARE(form.downloadedModels().size(), 1);
        const LocalAIService::DownloadedModel partial = form.downloadedModels().first();
        QVERIFY(!partial.isComplete);
        QCOMPARE(form.statusText(partial), QStringLiteral("Partly downloaded: 800.2 kB so far"));
        QVERIFY(form.canResumeDownload(partial));
        form.resumeDownload(partial);
        QCOMPARE(resumed, QStringList { id });

        const QString line = QStringLiteral("Downloading model: 40% (800.2 kB of 2.0 MB)");
        form.setDownloadActivity({ true, id, line });
        QVERIFY(form.isDownloading(partial));
        QCOMPARE(form.statusText(partial), line);
        QVERIFY(!form.canResumeDownload(partial));

        writeFile(folder + QStringLiteral("/model.safetensors"), QByteArray(1000, 'x'));
        form.setDownloadActivity({});
        QCOMPARE(form.downloadedModels().size(), 1);
        QVERIFY(form.downloadedModels().first().isComplete);
        QCOMPARE(form.statusText(form.downloadedModels().first()), QStringLiteral("1.2 kB on disk"));

        // Without the app's download there is nothing to resume with.
        QVERIFY(!AIProviderFormModel().canResumeDownload(partial));
    }

    // A row that is a link to a folder elsewhere: deleting it removes at most the link.
    void deletingALinkKeepsItsTarget()
    {
        TemporaryXdg xdg;
        LocalModelHolder::setShared(std::make_unique<LocalModelHolder>(std::make_shared<FakeModelRuntime>()));
        const auto restoreHolder = qScopeGuard([] { LocalModelHolder::setShared(nullptr); });
        const QString foreign = xdg.root() + QStringLiteral("/foreign-model");
        writeFile(foreign + QStringLiteral("/config.json"), QByteArray("{}"));
        writeFile(foreign + QStringLiteral("/model.safetensors"), QByteArray(1000, 'x'));
        const QString models = xdg.cacheHome() + QStringLiteral("/Quorvel/models/org");
        QVERIFY(QDir().mkpath(models));
        QVERIFY(QFile::link(foreign, models + QStringLiteral("/linked")));
        model().refreshDownloadedModels();
        QCOMPARE(model().downloadedModels().size(), 1);
        model().requestModelDeletion(model().downloadedModels().first());
        model().confirmModelDeletion();
        QTRY_VERIFY(!model().isDeletingModel());
        QVERIFY(QFileInfo::exists(foreign + QStringLiteral("/model.safetensors")));
    }
};

QTEST_GUILESS_MAIN(tst_AIProviderFormModel)
#include "tst_AIProviderFormModel.moc"
