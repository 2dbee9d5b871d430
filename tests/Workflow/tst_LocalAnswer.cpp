/*
 * Checks that an on-device answer with nothing in it to show ends as an error and costs the user
 * nothing: the prompt stays in its field and no updated text is recorded. A fake runtime stands
 * behind the live service; its container is loaded and told what to reply before the prompt is
 * submitted through the view model. The run finishes on the event loop, so the test settles the
 * world repeatedly until processing stops.
 */
#include "AwaitTask.h"
#include "FakeModelRuntime.h"
#include "LocalProviderFixture.h"
#include "TestFiles.h"
#include "WorkflowFixture.h"

#include "AI/LocalAIService.h"
#include "AI/LocalModelHolder.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Runtime/HubClient.h"
#include "Workflow/ContentViewModel.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString modelId = QStringLiteral("mlx-community/Qwen3.5-2B-6bit");

} // namespace

// The view model on the live on-device service, whose model is a fake answering as told.
class tst_LocalAnswer : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkflowFixture> m_world;
    std::shared_ptr<FakeModelRuntime> m_runtime;
    std::unique_ptr<LocalProviderFixture> m_local;

    // Returns false if the condition is still unmet when qWaitFor's default timeout of five
    // seconds runs out, so callers must check the result.
    bool runUntil(const std::function<bool()>& done)
    {
        return QTest::qWaitFor([&] {
            m_world->settle();
            return done();
        });
    }

private Q_SLOTS:
    void init()
    {
        m_world = std::make_unique<WorkflowFixture>();
        m_runtime = std::make_shared<FakeModelRuntime>();
        // The hub is asked for the model's size by the way; it knows no model.
        m_local = std::make_unique<LocalProviderFixture>(m_runtime);
        AppSettingsStore::shared().setLocalImageModelWarningDisabled(true);
        const QString repository = *HubClient::defaultClient().repositoryDirectory(modelId);
        writeFile(repository + QStringLiteral("/config.json"), "{}");
        writeFile(repository + QStringLiteral("/model.safetensors"), "w");
    }

    void cleanup()
    {
        // Taken down in the reverse order of init, so the provider fixture goes while the world it
        // was set up in still exists.
        m_local.reset();
        m_world.reset();
    }

    void anEmptyAnswerIsAnErrorAndThePromptStays_data()
    {
        QTest::addColumn<bool>("withImage");
        QTest::addColumn<QString>("reply");
        QTest::newRow("text, white space") << false << QStringLiteral(" \n\t ");
        // What follows the end-of-turn mark is not part of the answer. Only the line break before
        // it counts, so "fixed" must not turn this into a success.
        QTest::newRow("text, an end of turn alone") << false << QStringLiteral("\n<end_of_turn>fixed");
        QTest::newRow("image, white space") << true << QStringLiteral("\n\n");
    }
    void anEmptyAnswerIsAnErrorAndThePromptStays()
    {
        QFETCH(bool, withImage);
        QFETCH(QString, reply);
        // The container has to exist before the prompt is sent, because the reply is set on the
        // container loaded last.
        awaitTask(LocalModelHolder::shared().loadContainer(LocalAIService::modelSpec(modelId), {}));
        m_runtime->visionLanguage.lastContainer()->setReply(reply);
        ContentViewModel& model = m_world->makeViewModel();
        model.applyGrabbedText(QStringLiteral("teh text"), std::nullopt);
        // Declared outside the branch so that the picture stays on disk until the run is over; the
        // folder is deleted when this object goes.
        QTemporaryDir folder;
        if (withImage) {
            const QString path = folder.filePath(QStringLiteral("picture.png"));
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QVERIFY(picture.save(path));
            model.setMultiSelectionPreviewItems(
                { ClipboardItem(ClipboardImage::create(QUrl::fromLocalFile(path), QStringLiteral("hash"), {}, {}, std::nullopt)) });
        }
        model.setInputText(QStringLiteral("fix"));
        model.requests().submitPrompt();
        QVERIFY(model.requests().isProcessing());
        QVERIFY(runUntil([&model] { return !model.requests().isProcessing(); }));

        // Exactly one request: an empty answer is not asked for again.
        QCOMPARE(m_runtime->visionLanguage.lastContainer()->requests().size(), 1);
        QCOMPARE(m_runtime->visionLanguage.lastContainer()->requests().first().images.isEmpty(), !withImage);
        QCOMPARE(model.requests().errorMessage(), std::optional<QString>(QString::fromLatin1(LocalAIService::emptyAnswerMessage)));
        QCOMPARE(model.inputText(), QStringLiteral("fix"));
        QVERIFY(model.requests().updatedTextHistory().isEmpty());
        QVERIFY(model.requests().updatedContent().isEmpty());
    }
};

QTEST_MAIN(tst_LocalAnswer)
#include "tst_LocalAnswer.moc"
