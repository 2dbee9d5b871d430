/*
 * Runs the local transformation service against a fake model runtime, so no model is downloaded or
 * run. Before each test a fresh temporary folder, in-memory settings and a new shared holder
 * around the fake are set up, and the service finds its model through that holder. A
 * transformation goes from the service to the holder, which loads a container, and the container
 * records each chat request it gets. The tests then read that recording, or set a reply or a
 * failure on the container beforehand, to check the prompt, the cleaned answer, the callbacks and
 * the threads involved.
 */
#include "FakeModelRuntime.h"
#include "TemporaryXdg.h"
#include "AwaitTask.h"

#include "AI/LocalAIService.h"
#include "AI/LocalModelHolder.h"
#include "Model/ClipboardImage.h"
#include "InMemoryUserDefaults.h"
#include "Platform/Platform.h"

#include <QFile>
#include <QThread>
#include <QTest>
#include <atomic>

namespace {

const QString builtIn = QStringLiteral("mlx-community/Qwen3.5-2B-6bit");

} // namespace

class tst_LocalAIService : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryXdg> m_xdg;
    // Shared with the holder, so a test can steer and inspect the same fake that the service ends
    // up using.
    std::shared_ptr<FakeModelRuntime> m_runtime;

    // The three bytes written are no real picture. That is enough here, as the tests only look at
    // whether the file exists and which URL is passed on.
    std::shared_ptr<ClipboardImage> imageWithFile(const QString& name)
    {
        const QString path = m_xdg->root() + QLatin1Char('/') + name;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("png");
        return ClipboardImage::create(QUrl::fromLocalFile(path), QString(), QString(), {}, std::nullopt);
    }
    TransformResult transform(const QString& target, const QString& instruction, LocalAIService::ContextItems items = std::nullopt)
    {
        return awaitTask(LocalAIService::transformText(target, instruction, std::move(items)));
    }
    // Needs a model loaded through the vision-language loader and at least one request made to it,
    // since last() must not be called on an empty list. A model loaded through the text loader
    // would not show up here.
    ChatRequest lastRequest() const { return m_runtime->visionLanguage.lastContainer()->requests().last(); }

private Q_SLOTS:
    void init()
    {
        m_xdg = std::make_unique<TemporaryXdg>();
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        m_runtime = std::make_shared<FakeModelRuntime>();
        // The service takes its model from the shared holder, so replacing the holder for each
        // test keeps a model or a recorded request from leaking into the next one.
        LocalModelHolder::setShared(std::make_unique<LocalModelHolder>(m_runtime));
    }

    void cleanup()
    {
        // The holder goes first, while the temporary folder still exists.
        LocalModelHolder::setShared(nullptr);
        m_xdg.reset();
    }

    void sendsThePromptWithTheSessionSettings()
    {
        const TransformResult result = transform(QStringLiteral("  target  "), QStringLiteral("Fix it"));
        QCOMPARE(result, (TransformResult { QStringLiteral("reply"), false }));
        const ChatRequest request = lastRequest();
        // The target keeps its outer spaces, and its closing tag follows directly without a line
        // break. A target is passed on exactly as given, unlike the context texts in the next
        // test.
        QCOMPARE(request.prompt, QStringLiteral("<TARGET_CONTENT>\n  target  </TARGET_CONTENT>\n\n<USER_INSTRUCTION>\nFix it</USER_INSTRUCTION>"));
        QCOMPARE(request.instructions, ProviderRequest::transformationSystemPrompt());
        QCOMPARE(request.parameters.maxTokens, 32000);
        QCOMPARE(request.parameters.temperature, 0.2f);
        QCOMPARE(request.parameters.topP, 1.0f);
        QCOMPARE(request.parameters.kvGroupSize, 64);
        QCOMPARE(request.parameters.quantizedKVStart, 0);
        QCOMPARE(request.parameters.repetitionContextSize, 20);
        QCOMPARE(request.parameters.prefillStepSize, 512);
        QVERIFY(!request.parameters.maxKVSize && !request.parameters.kvBits && !request.parameters.repetitionPenalty);
        QCOMPARE(request.imageResize, QSize(384, 384));
        QVERIFY(request.images.isEmpty() && request.videos.isEmpty());
        // Generating must happen on the holder's worker thread and not on the thread that asked.
        QCOMPARE(m_runtime->visionLanguage.lastContainer()->respondThread(), LocalModelHolder::shared().workerThread());
    }

    // With an empty target each context text becomes a target block of its own. The texts are
    // trimmed, so " one \n" gives "one", and the item holding only spaces gives no block at all.
    // Here, unlike with a real target, a line break stands before the closing tag.
    void wrapsContextTextsWithoutATarget()
    {
        transform(QString(), QStringLiteral("Merge"),
            std::vector<ClipboardItem> { ClipboardItem(QStringLiteral(" one \n")), ClipboardItem(QStringLiteral("  ")),
                ClipboardItem(QStringLiteral("two")) });
        QCOMPARE(lastRequest().prompt,
            QStringLiteral("<TARGET_CONTENT>\none\n</TARGET_CONTENT>\n\n<TARGET_CONTENT>\ntwo\n</TARGET_CONTENT>\n\n"
                           "<USER_INSTRUCTION>\nMerge</USER_INSTRUCTION>"));
    }

    void passesImagesThatStillHaveTheirFile()
    {
        const auto first = imageWithFile(QStringLiteral("a.png"));
        const auto gone = imageWithFile(QStringLiteral("b.png"));
        const auto second = imageWithFile(QStringLiteral("c.png"));
        // The file is deleted after the item was made, so the item still carries a URL that leads
        // nowhere.
        QFile::remove(gone->diskURL()->toLocalFile());
        transform(QStringLiteral("t"), QStringLiteral("i"),
            std::vector<ClipboardItem> { ClipboardItem(first), ClipboardItem(QStringLiteral("text")), ClipboardItem(gone), ClipboardItem(second) });
        const ChatRequest request = lastRequest();
        // The order of the items is kept and the missing picture is skipped, which leaves a.png
        // and then c.png. Because there is a target this time, the context text stands bare in
        // front of it, without tags.
        QCOMPARE(request.images, (QList<QUrl> { *first->diskURL(), *second->diskURL() }));
        QCOMPARE(request.prompt, QStringLiteral("text\n\n<TARGET_CONTENT>\nt</TARGET_CONTENT>\n\n<USER_INSTRUCTION>\ni</USER_INSTRUCTION>"));
    }

    void anImageWithoutItsFileUsesTheTextModel()
    {
        const auto gone = imageWithFile(QStringLiteral("gone.png"));
        QFile::remove(gone->diskURL()->toLocalFile());
        // The only picture has lost its file, so the choice of model must treat this context as if
        // it held no picture.
        const LocalAIService::ContextItems items = std::vector<ClipboardItem> { ClipboardItem(gone) };
        QCOMPARE(LocalAIService::modelId(items), AppSettings::currentLocalTextModelId());
        transform(QStringLiteral("t"), QStringLiteral("i"), items);
        QVERIFY(lastRequest().images.isEmpty());
    }

    void cleansTheReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("answer");
        QTest::newRow("end of turn") << QStringLiteral("Fixed text<end_of_turn>\n") << QStringLiteral("Fixed text");
        // The answer ends at the first marker, so "B" is dropped although a second marker follows
        // it.
        QTest::newRow("text after the end") << QStringLiteral("A<end_of_turn>B<end_of_turn>") << QStringLiteral("A");
        QTest::newRow("blank lines") << QStringLiteral("\n\n  Fixed \n\n") << QStringLiteral("Fixed");
        QTest::newRow("whole") << QStringLiteral("Fixed") << QStringLiteral("Fixed");
    }

    void cleansTheReply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, answer);
        // Loading ahead creates the container on which the reply is set. The transformation asks
        // for the same model and gets this cached container, so the reply set here is the one it
        // cleans.
        awaitTask(LocalModelHolder::shared().loadContainer(LocalAIService::modelSpec(builtIn), {}));
        m_runtime->visionLanguage.lastContainer()->setReply(reply);
        QCOMPARE(transform(QStringLiteral("t"), QStringLiteral("i")), (TransformResult { answer, false }));
    }

    void reportsProgressAndReadinessBeforeGenerating()
    {
        QList<DownloadProgress> reports;
        int readyCalls = 0;
        // Only the first load fails. The second call of the lambda below therefore succeeds with
        // the same callbacks.
        m_runtime->visionLanguage.failNextLoad(QStringLiteral("download failed"));
        const auto request = [&] {
            return awaitTask(LocalAIService::transformText(QStringLiteral("t"), QStringLiteral("i"), std::nullopt,
                [&](const DownloadProgress& progress) { reports.append(progress); },
                [&] {
                    // A failed check leaves only this lambda, before the counter goes up, so the
                    // count of ready calls compared at the end would be wrong as well.
                    QCOMPARE(QThread::currentThread(), qApp->thread());
                    QVERIFY(m_runtime->visionLanguage.lastContainer()->requests().isEmpty());
                    ++readyCalls;
                }));
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, request());
        // The failed load had reported its progress once before it gave up, but readiness must not
        // be announced for a model that never loaded.
        QCOMPARE(reports.size(), 1);
        QCOMPARE(readyCalls, 0);
        request();
        QCOMPARE(readyCalls, 1);
    }

    void aModelUnloadedDuringARequestIsReleasedOnTheWorker()
    {
        awaitTask(LocalModelHolder::shared().loadContainer(LocalAIService::modelSpec(builtIn), {}));
        // Atomic because the worker thread writes it and the test thread reads it. It stays null
        // if the container is never destroyed, which fails the comparison at the end.
        std::atomic<QThread*> releasedOn = nullptr;
        m_runtime->visionLanguage.lastContainer()->setOnDestroyed([&] { releasedOn = QThread::currentThread(); });
        // The ready callback runs after loading and before generating, which is the moment to take
        // away the other owners. Once the fake and the holder have let go, the running request
        // keeps the container alive, and its end decides on which thread the container is
        // destroyed.
        awaitTask(LocalAIService::transformText(QStringLiteral("t"), QStringLiteral("i"), std::nullopt, {}, [this] {
            // Only the request holds the model now.
            m_runtime->visionLanguage.forgetLastContainer();
            LocalModelHolder::shared().unload();
        }));
        QCOMPARE(releasedOn.load(), LocalModelHolder::shared().workerThread());
    }

    void aFailedGenerationKeepsTheModel()
    {
        awaitTask(LocalModelHolder::shared().loadContainer(LocalAIService::modelSpec(builtIn), {}));
        m_runtime->visionLanguage.lastContainer()->setFailure(QStringLiteral("generation failed"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, transform(QStringLiteral("t"), QStringLiteral("i")));
        // A generation that fails must not cost the loaded model: the holder still names it, and
        // the load count stays at the one made above.
        QCOMPARE(awaitTask(LocalModelHolder::shared().cachedModelId()), builtIn);
        QCOMPARE(m_runtime->visionLanguage.loads().size(), 1);
    }
};

QTEST_MAIN(tst_LocalAIService)
#include "tst_LocalAIService.moc"
