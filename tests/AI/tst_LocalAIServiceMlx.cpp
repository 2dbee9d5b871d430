/*
 * Runs the same service on the real mlx runtime, with a small generated model written to the place
 * where the built-in model would be stored. Each test first loads the container itself, to be able
 * to read its token counts and last prompt, and then sends a request that gets the same container
 * from the holder. A helper thread cancels the request after a few tokens. That bounds the run
 * time, so the tests judge the prompt, the stopping and the loading of the vision part, and not
 * the wording of the answer.
 */
#include "AwaitTask.h"
#include "GeneratedModel.h"
#include "TemporaryXdg.h"

#include "AI/LocalAIService.h"
#include "AI/LocalModelHolder.h"
#include "AI/ProviderRequest.h"
#include "InMemoryUserDefaults.h"
#include "Model/ClipboardImage.h"
#include "Model/ClipboardItem.h"
#include "Platform/Platform.h"
#include "Runtime/MlxLanguageModel.h"
#include "Runtime/MlxModelRuntime.h"
#include "Runtime/Tokenizer.h"

#include <QImage>
#include <QTest>

#include <thread>

namespace {

const QString builtIn = QStringLiteral("mlx-community/Qwen3.5-2B-6bit");

// Sets `stop` once the container has generated a few tokens: the random model seldom ends by
// itself. Keeps in `atStop` the count read just after: never less than the count at the stop,
// however long this thread waits between the two under load.
std::thread stopAfterFewTokens(const std::shared_ptr<MlxLanguageModel>& container, const std::shared_ptr<CancelHandle>& stop,
    std::atomic<int>& atStop)
{
    // The counter is captured by reference, so the caller must join this thread before the counter
    // goes out of scope. The two shared pointers are captured by value and keep their objects
    // alive. The loop ends only once three tokens are counted, so a request has to follow.
    return std::thread([&atStop, container, stop] {
        while (container->generatedTokens() < 3)
            std::this_thread::yield();
        stop->cancel();
        atStop = container->generatedTokens();
    });
}

} // namespace

// The on-device path end to end: the service, the holder and the mlx runtime on a generated model.
class tst_LocalAIServiceMlx : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryXdg> m_xdg;

private Q_SLOTS:
    void init()
    {
        m_xdg = std::make_unique<TemporaryXdg>();
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        LocalModelHolder::setShared(std::make_unique<LocalModelHolder>(std::make_shared<MlxModelRuntime>()));
        // Must come after the temporary folder is set up, because the repository directory is
        // looked up inside it.
        GeneratedModel().write(*LocalAIService::repositoryDirectory(builtIn));
        // Nothing listens there, so the downloaded folder is used as it is.
        qputenv("HF_ENDPOINT", "http://127.0.0.1:9");
    }

    void cleanup()
    {
        qunsetenv("HF_ENDPOINT");
        // The holder, and with it the loaded model, goes before the folder its files were read
        // from.
        LocalModelHolder::setShared(nullptr);
        m_xdg.reset();
    }

    void answersAndStopsWithinOneToken()
    {
        // The cast gives access to the counters that the general container type does not offer. It
        // yields null if the runtime made some other type, which the check below catches.
        const auto container = std::dynamic_pointer_cast<MlxLanguageModel>(
            awaitTask(LocalModelHolder::shared().loadContainer(LocalAIService::modelSpec(builtIn), {})));
        QVERIFY(container);
        const auto stop = std::make_shared<CancelHandle>();
        std::atomic<int> atStop { -1 };
        std::thread watcher = stopAfterFewTokens(container, stop, atStop);
        const TransformResult result = awaitTask(
            LocalAIService::transformText(QStringLiteral("helo wrld"), QStringLiteral("Fix the spelling"), std::nullopt, {}, {}, stop));
        watcher.join();
        // A request stopped on purpose still returns a result, and that result is not marked as
        // cut off.
        QVERIFY(!result.isCutOff);
        const int generated = container->generatedTokens();
        // One token may already be under way when the stop arrives. With 3 tokens counted at the
        // stop, a final count of 4 passes and 5 fails.
        QVERIFY2(generated <= atStop + 1,
                 qPrintable(QStringLiteral("%1 tokens, %2 at the stop").arg(generated).arg(atStop.load())));
        QCOMPARE(result.text, result.text.trimmed());
        // Text alone never reads the vision tower.
        QVERIFY(!container->visionLoaded());

        // Turning the recorded tokens back into text shows what the model really received,
        // including the chat markers put around the system prompt and the user message.
        const QString prompt = container->tokenizer().decode(container->lastPromptTokens());
        QVERIFY(prompt.startsWith(QStringLiteral("<|im_start|>system\n") + ProviderRequest::transformationSystemPrompt()));
        QVERIFY(prompt.contains(QStringLiteral("<|im_start|>user\n<TARGET_CONTENT>\nhelo wrld</TARGET_CONTENT>\n\n"
                                               "<USER_INSTRUCTION>\nFix the spelling</USER_INSTRUCTION><|im_end|>")));
    }

    void answersAboutAHistoryImage()
    {
        const auto container = std::dynamic_pointer_cast<MlxLanguageModel>(
            awaitTask(LocalModelHolder::shared().loadContainer(LocalAIService::modelSpec(builtIn), {})));
        // The model can take pictures, yet its vision part is not loaded until a request brings
        // one.
        QVERIFY(container && container->acceptsImages() && !container->visionLoaded());
        const QString path = m_xdg->root() + QStringLiteral("/entry.png");
        // The picture is wider than it is high, so its own size cannot lead to the square count of
        // image tokens expected below.
        QImage picture(500, 300, QImage::Format_RGB888);
        picture.fill(QColor(30, 140, 220));
        QVERIFY(picture.save(path));
        const ClipboardItem item(ClipboardImage::create(QUrl::fromLocalFile(path), QString(), QString(), {}, std::nullopt));
        const auto stop = std::make_shared<CancelHandle>();
        std::atomic<int> atStop { -1 };
        std::thread watcher = stopAfterFewTokens(container, stop, atStop);
        // The target is empty, so the picture from the context is all the instruction has to work
        // on.
        const TransformResult result = awaitTask(LocalAIService::transformText(
            QString(), QStringLiteral("Describe it"), std::vector<ClipboardItem> { item }, {}, {}, stop));
        watcher.join();
        QVERIFY(!result.isCutOff);
        QVERIFY(container->generatedTokens() > 0);
        QVERIFY(container->visionLoaded());
        // The image was resized to 384 × 384: 12 × 12 image tokens.
        const std::vector<int> prompt = container->lastPromptTokens();
        // Every image token in the prompt is a copy of this one padding token, so counting its id
        // gives the size of the picture as the model sees it.
        const int pad = *container->tokenizer().tokenId(QStringLiteral("<|image_pad|>"));
        QCOMPARE(std::count(prompt.begin(), prompt.end(), pad), 144);
    }
};

// A core application is enough, because QImage, unlike QPixmap, needs no GUI application.
QTEST_GUILESS_MAIN(tst_LocalAIServiceMlx)
#include "tst_LocalAIServiceMlx.moc"
