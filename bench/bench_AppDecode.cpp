// The on-device model's speed as the user waits for it in the app, against the same model run
// without the app, in one process: the random model with the built-in model's dimensions (made
// in a temporary folder, or in the folder given, which later runs reuse) is put where the app
// looks for the built-in model, with the record a finished download leaves. The hub is a loopback
// server that takes connections and never answers. Rounds, interleaved so that all see the same load:
//   offline  the app's request with the model let go (as after the idle unload): from the submit to
//            the first token, the model loaded from its folder (in the page cache, as after an
//            earlier use) without the hub. Beside each request the app lists the hub's files
//            (the download indicator's size, whether the folder is still the hub's): that listing
//            waits in the background, and the requests the hub got are counted;
//   memory   the process's resident memory after that text request (the vision tower must stay
//            unloaded) and after the image round;
//   image    a request about a screenshot-sized image through the on-device service;
//   bench    the text model's own loop, a greedy pick a token, on the model worker thread;
//   respond  the on-device service's transform alone, the panels hidden;
//   app      the grabbed text and an instruction submitted through the view model, the panels
//            shown and active;
//   llama    llama.cpp on the same weights, when LLAMA_PEER names its folder (see bench_TextModel).
// Decode speed is counted at the model's own token count, read every 2 ms on a thread of the
// bench, from the first decoded token to the 129th; the main (GUI) thread's CPU time over that
// stretch shows what the app does meanwhile. Run by hand under an X server with a window manager
// and a session bus, e.g.
//   scripts/with-xvfb dbus-run-session scripts/with-window-manager openbox build-bench/bench/bench_AppDecode [folder]
// BENCH_ROUNDS sets the rounds (default 3); bench/run-model-figures runs it in turns with the
// other model benchmarks.
#include "ModelBench.h"

#include "AI/LocalAIService.h"
#include "AI/LocalModelHolder.h"
#include "AI/ProviderRequest.h"
#include "App/AppDelegate.h"
#include "App/ClickThroughPanel.h"
#include "App/NoTrayNote.h"
#include "App/QuorvelApp.h"
#include "AwaitTask.h"
#include "InMemoryKeychain.h"
#include "InMemoryUserDefaults.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Model/ClipboardItem.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Runtime/ChatPrompt.h"
#include "Runtime/HubClient.h"
#include "Runtime/MlxLanguageModel.h"
#include "Runtime/RunOnThread.h"
#include "Runtime/SnapshotRecord.h"
#include "Runtime/TextModel.h"
#include "Runtime/Tokenizer.h"
#include "TemporaryXdg.h"
#include "TestHttpServer.h"
#include "Workflow/ContentViewModel.h"

#include <mlx/mlx.h>

#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace mx = mlx::core;

namespace {

const QString builtIn = QStringLiteral("mlx-community/Qwen3.5-2B-6bit");
const QString instruction = QStringLiteral("Rewrite this in a friendlier tone");
constexpr int decodeLength = 128;
// About the prompt of a page of text in the small tokenizer the generated model has.
constexpr int targetPromptLength = 655;

double seconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

struct Decode {
    double promptSeconds = 0; // from the start to the first decoded token
    double loadSeconds = 0; // from the start to the model loaded, when the run loads it
    double rate = 0; // decoded tokens a second
    double guiCpu = 0; // main thread CPU-seconds a second while decoding
    double processCpu = 0; // the whole process's
    double serverCpu = 0; // the X server's
    bool finished = false;
    QByteArray threads; // CPU-seconds a second by thread name while decoding
};

// The X server at the other end of the application's connection.
pid_t xServer()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ucred peer {};
    socklen_t length = sizeof peer;
    if (!x11 || getsockopt(xcb_get_file_descriptor(x11->connection()), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return 0;
    return peer.pid;
}

// CPU-seconds of each thread of this process, by kernel id, with the threads' names.
struct ThreadTimes {
    QHash<pid_t, double> seconds;
    QHash<pid_t, QByteArray> names;

    static ThreadTimes now()
    {
        ThreadTimes times;
        for (const QString& entry : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const pid_t thread = entry.toInt();
            times.seconds[thread] = ModelBench::threadCpuSeconds(thread);
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(entry));
            if (comm.open(QIODevice::ReadOnly))
                times.names[thread] = comm.readAll().trimmed();
        }
        return times;
    }
    // CPU-seconds a second by thread name since `before`, the busiest first; the name holds the
    // number of threads of that name.
    QByteArray busiestSince(const ThreadTimes& before, double elapsed) const
    {
        QHash<QByteArray, double> byName;
        QHash<QByteArray, int> counts;
        for (auto it = seconds.begin(); it != seconds.end(); ++it) {
            byName[names.value(it.key())] += it.value() - before.seconds.value(it.key());
            ++counts[names.value(it.key())];
        }
        std::vector<std::pair<double, QByteArray>> sorted;
        for (auto it = byName.begin(); it != byName.end(); ++it)
            sorted.emplace_back(it.value() / elapsed, it.key() + " ×" + QByteArray::number(counts.value(it.key())));
        std::sort(sorted.rbegin(), sorted.rend());
        QByteArray text;
        for (const auto& [rate, name] : sorted)
            text += name + ' ' + QByteArray::number(rate, 'f', 3) + "; ";
        return text;
    }
};

// Watches the model's token count from a thread of its own: the first decoded token, then
// `decodeLength` more, then stops the run through `stop` (called on that thread).
class DecodeWatch {
public:
    DecodeWatch(const MlxLanguageModel& model, std::function<void()> stop)
        : m_thread([this, &model, stop = std::move(stop)] { watch(model, stop); })
    {
    }
    ~DecodeWatch()
    {
        m_quit = true;
        m_thread.join();
    }
    bool done() const { return m_done.load(); }
    Decode result()
    {
        m_quit = true;
        m_thread.join();
        m_thread = std::thread([] {});
        return m_result;
    }

private:
    bool waitFor(const MlxLanguageModel& model, int count)
    {
        while (model.generatedTokens() < count) {
            if (m_quit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    void watch(const MlxLanguageModel& model, const std::function<void()>& stop)
    {
        const pid_t gui = getpid();
        const pid_t server = xServer();
        QElapsedTimer timer;
        timer.start();
        // The count of the previous run stays until the next one starts.
        while (model.generatedTokens() > 1 && !m_quit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!waitFor(model, 1))
            return;
        m_result.promptSeconds = seconds(timer);
        const int first = model.generatedTokens();
        const double guiBefore = ModelBench::threadCpuSeconds(gui);
        const double processBefore = ModelBench::cpuSeconds();
        const double serverBefore = ModelBench::processCpuSeconds(server);
        const ThreadTimes threadsBefore = ThreadTimes::now();
        timer.restart();
        if (!waitFor(model, first + decodeLength))
            return;
        const double elapsed = seconds(timer);
        m_result.rate = (model.generatedTokens() - first) / elapsed;
        m_result.guiCpu = (ModelBench::threadCpuSeconds(gui) - guiBefore) / elapsed;
        m_result.processCpu = (ModelBench::cpuSeconds() - processBefore) / elapsed;
        m_result.serverCpu = (ModelBench::processCpuSeconds(server) - serverBefore) / elapsed;
        m_result.threads = ThreadTimes::now().busiestSince(threadsBefore, elapsed);
        m_result.finished = true;
        stop();
        m_done = true;
    }

    Decode m_result;
    std::atomic<bool> m_quit { false };
    std::atomic<bool> m_done { false };
    std::thread m_thread;
};

// Counts the paints of each kind of widget while it lives.
class PaintCount : public QObject {
public:
    PaintCount() { qApp->installEventFilter(this); }
    ~PaintCount() override { qApp->removeEventFilter(this); }
    void print(double seconds) const
    {
        std::vector<std::pair<int, QByteArray>> counts;
        for (auto it = m_counts.begin(); it != m_counts.end(); ++it)
            counts.emplace_back(it.value(), it.key());
        std::sort(counts.rbegin(), counts.rend());
        std::printf("         paints a second while the app decoded:");
        for (const auto& [count, name] : counts)
            std::printf(" %s %.1f;", name.constData(), count / seconds);
        std::printf("\n");
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            ++m_counts[watched->metaObject()->className()];
        return false;
    }

private:
    QHash<QByteArray, int> m_counts;
};

// The generated model's files where the app looks for the built-in model: hard links (the app
// takes no symbolic links for model files), or copies across file systems; and the record of the
// listing a finished download leaves, so that the folder is complete without asking the hub.
bool placeModel(const QString& folder)
{
    const QString repository = *LocalAIService::repositoryDirectory(builtIn);
    if (!QDir().mkpath(repository))
        return false;
    SnapshotRecord record { LocalAIService::modelSpec(builtIn).configuration.revision, {} };
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
        const QString target = repository + QLatin1Char('/') + file.fileName();
        if (::link(QFile::encodeName(file.absoluteFilePath()).constData(), QFile::encodeName(target).constData()) != 0
            && !QFile::copy(file.absoluteFilePath(), target))
            return false;
        record.files.append(HubFile { file.fileName(), file.size(), std::nullopt, {}, {} });
    }
    return record.write(repository, HubClient::defaultClient().downloadBase());
}

// Settings of a user past the first launch whose provider is the on-device model, the generated
// model in its place, the hub at `hub`.
bool useOnDeviceModel(const QString& folder, const QUrl& hub)
{
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    Platform::setKeychain(std::make_unique<InMemoryKeychain>());
    Platform::userDefaults().setValue(QString::fromLatin1(NoTrayNote::shownKey), true);
    AppSettingsStore::shared().setHotkeyOnboardingCompleted(true);
    AppSettingsStore::shared().setAutoCheckForUpdates(0);
    AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("local"));
    qputenv("HF_ENDPOINT", hub.toString().toUtf8());
    return placeModel(folder);
}

// Text whose prompt comes to about targetPromptLength tokens.
QString pageOfText(const MlxLanguageModel& model)
{
    const QStringList words = QStringLiteral("The quarterly report shows steady growth in every region, and the team "
                                             "expects the new product line to lift sales further next spring.")
                                  .split(QLatin1Char(' '));
    QString text;
    const auto length = [&] {
        const QString prompt = LocalAIService::promptText(text, instruction, std::nullopt);
        return int(model.tokenizer().encode(ChatPrompt::render(ProviderRequest::transformationSystemPrompt(), prompt)).size());
    };
    for (int i = 0; length() < targetPromptLength; ++i)
        text += words[i % words.size()] + QLatin1Char(' ');
    return text;
}

// The model's own loop, as bench_TextModel runs it, on the model worker thread.
Decode benchRound(const MlxLanguageModel& model, const std::vector<int>& prompt)
{
    return awaitTask(runOnThread<Decode>(LocalModelHolder::shared().workerThread(), [&]() -> QCoro::Task<Decode> {
        Decode decode;
        TextModelCache cache = model.model().makeCache();
        QElapsedTimer timer;
        timer.start();
        int token = mx::argmax(model.prefill(prompt, cache, 512)).item<int>();
        decode.promptSeconds = seconds(timer);
        timer.restart();
        const double gui = ModelBench::threadCpuSeconds(getpid());
        const double process = ModelBench::cpuSeconds();
        for (int i = 0; i < decodeLength; ++i)
            token = mx::argmax(model.model().forward({ token }, cache)).item<int>();
        const double elapsed = seconds(timer);
        decode.rate = decodeLength / elapsed;
        decode.guiCpu = (ModelBench::threadCpuSeconds(getpid()) - gui) / elapsed;
        decode.processCpu = (ModelBench::cpuSeconds() - process) / elapsed;
        decode.finished = true;
        co_return decode;
    }));
}

Decode respondRound(const MlxLanguageModel& model, const QString& text, const ProviderContextItems& context = std::nullopt,
    const QString& ask = instruction)
{
    const auto stop = std::make_shared<CancelHandle>();
    DecodeWatch watch(model, [stop] { stop->cancel(); });
    awaitTask(LocalAIService::transformText(text, ask, context, {}, {}, stop));
    return watch.result();
}

// A screenshot-sized picture in `path`, as a history entry.
ClipboardItem screenshot(const QString& path)
{
    QImage picture(1280, 800, QImage::Format_RGB888);
    picture.fill(QColor(240, 240, 236));
    QPainter painter(&picture);
    painter.fillRect(0, 0, 1280, 40, QColor(50, 60, 80));
    painter.setFont(QFont(QStringLiteral("Sans"), 14));
    for (int line = 0; line < 30; ++line)
        painter.drawText(40, 80 + 24 * line, QStringLiteral("Line %1 of a document the user is reading on the screen.").arg(line + 1));
    painter.end();
    picture.save(path);
    return ClipboardItem(ClipboardImage::create(QUrl::fromLocalFile(path), QString(), QString(), {}, std::nullopt));
}

// The panel shown with the grabbed text and the instruction typed; false when it did not come up.
bool preparePanel(AppDelegate& shell, ContentViewModel& viewModel, const QString& text)
{
    shell.deliverGrabbedText(text, std::nullopt);
    shell.showMainWindow(true);
    ClickThroughPanel& panel = *shell.panel();
    if (!QTest::qWaitFor([&] { return panel.isActiveWindow() && viewModel.grabbedText() == text; }, 10000))
        return false;
    viewModel.setInputText(instruction);
    return true;
}

// Stops the app's request, from the watch's thread.
std::function<void()> stopping(ContentViewModel& viewModel)
{
    return [&viewModel] { QMetaObject::invokeMethod(&viewModel, [&viewModel] { viewModel.requests().stopProcessing(); }); };
}

// The app's request with the model let go: it loads the model from its folder. The bench joins
// that load to watch the new model's tokens, which `model` then holds; the prompt time runs from
// the submit.
Decode offlineRound(std::shared_ptr<MlxLanguageModel>& model, AppDelegate& shell, ContentViewModel& viewModel, const QString& text)
{
    model.reset();
    awaitTask(LocalModelHolder::shared().unload());
    if (!preparePanel(shell, viewModel, text))
        return {};
    QElapsedTimer timer;
    timer.start();
    viewModel.requests().submitPrompt();
    model = std::dynamic_pointer_cast<MlxLanguageModel>(
        awaitTask(LocalModelHolder::shared().loadContainer(LocalAIService::modelSpec(builtIn), {})));
    if (!model)
        return {};
    const double loading = seconds(timer);
    DecodeWatch watch(*model, stopping(viewModel));
    if (!QTest::qWaitFor([&] { return watch.done() && !viewModel.requests().isProcessing(); }, 600000))
        return {};
    Decode decode = watch.result();
    decode.loadSeconds = loading;
    decode.promptSeconds += loading;
    return decode;
}

Decode appRound(const MlxLanguageModel& model, AppDelegate& shell, ContentViewModel& viewModel, const QString& text)
{
    if (!preparePanel(shell, viewModel, text))
        return {};
    DecodeWatch watch(model, stopping(viewModel));
    PaintCount paints;
    QElapsedTimer timer;
    timer.start();
    viewModel.requests().submitPrompt();
    if (!QTest::qWaitFor([&] { return watch.done() && !viewModel.requests().isProcessing(); }, 600000))
        return {};
    paints.print(seconds(timer));
    return watch.result();
}

void print(const char* what, int round, const Decode& decode, int promptLength)
{
    if (!decode.finished) {
        std::printf("round %d: %-8s did not finish\n", round, what);
        return;
    }
    std::printf("round %d: %-8s first token after %.2f s (%.0f prompt tokens/s), decode %.1f tokens/s; GUI thread %.3f CPU-s/s, "
                "X server %.3f, process %.1f; load %.1f\n",
        round, what, decode.promptSeconds, promptLength / decode.promptSeconds, decode.rate, decode.guiCpu, decode.serverCpu, decode.processCpu,
        ModelBench::loadAverage());
    if (!decode.threads.isEmpty())
        std::printf("         CPU-s/s by thread: %s\n", decode.threads.constData());
    std::fflush(stdout);
}

void printOffline(int round, const Decode& decode, qsizetype hubRequests)
{
    if (!decode.finished) {
        std::printf("round %d: offline  did not finish\n", round);
        return;
    }
    std::printf("round %d: offline  first token %.2f s after the submit, the model loaded from its folder after %.2f s (hub requests "
                "so far: %lld); decode %.1f tokens/s; load %.1f\n",
        round, decode.promptSeconds, decode.loadSeconds, qlonglong(hubRequests), decode.rate, ModelBench::loadAverage());
    std::fflush(stdout);
}

std::pair<double, double> span(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return { values.front(), values.back() };
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "needs an X server\n");
        return 1;
    }
    if (!ModelBench::ensureBuiltInShapeModel(folder))
        return 1;
    const TemporaryXdg xdg;
    // A hub that takes connections and never answers (a captive portal, a dead proxy).
    TestHttpServer hub;
    hub.setHandler([](const TestHttpServer::Request&) -> std::optional<TestHttpServer::Reply> { return TestHttpServer::Reply::stalled(); });
    if (!useOnDeviceModel(folder, hub.url()))
        return 1;
    const ClipboardItem image = screenshot(xdg.root() + QStringLiteral("/screenshot.png"));
    QuorvelApp quorvel;
    AppDelegate& shell = *quorvel.delegate();
    if (!QTest::qWaitFor([&] { return shell.panel() && shell.panel()->isVisible(); }, 10000))
        return 1;
    ContentViewModel& viewModel = *QuorvelApp::sharedViewModel();
    auto model = std::dynamic_pointer_cast<MlxLanguageModel>(
        awaitTask(LocalModelHolder::shared().loadContainer(LocalAIService::modelSpec(builtIn), {})));
    if (!model)
        return 1;
    const QString text = pageOfText(*model);
    // A first run sets the model's buffers up; it is not counted.
    respondRound(*model, text);
    const std::vector<int> prompt = model->lastPromptTokens();
    const int promptLength = int(prompt.size());

    std::optional<ModelBench::LlamaPeer> peer = ModelBench::findLlamaPeer();
    const int rounds = qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 3;
    std::printf("%d rounds of a %d-token prompt and %d decoded tokens; load average before: %.1f on %d cores\n", rounds, promptLength,
        decodeLength, ModelBench::loadAverage(), QThread::idealThreadCount());
    std::vector<double> appShares, respondShares, promptRatios, decodeRatios, offlineStarts, textResident, imageResident;
    for (int round = 1; round <= rounds; ++round) {
        shell.hideMainWindows();
        const Decode offline = offlineRound(model, shell, viewModel, text);
        printOffline(round, offline, hub.requestCount());
        if (!offline.finished)
            return 1;
        offlineStarts.push_back(offline.promptSeconds);
        textResident.push_back(ModelBench::residentGigabytes());
        const double textFiles = ModelBench::fileResidentGigabytes();
        const bool visionAfterText = model->visionLoaded();
        shell.hideMainWindows();
        const Decode withImage = respondRound(*model, QString(), std::vector<ClipboardItem> { image }, QStringLiteral("Describe this image"));
        print("image", round, withImage, int(model->lastPromptTokens().size()));
        imageResident.push_back(ModelBench::residentGigabytes());
        std::printf("round %d: memory   resident %.2f GB after the text request (%.2f GB of it mapped files; vision tower loaded: %s), "
                    "%.2f GB after the image request (%.2f GB mapped files); load %.1f\n",
            round, textResident.back(), textFiles, visionAfterText ? "YES" : "no", imageResident.back(), ModelBench::fileResidentGigabytes(),
            ModelBench::loadAverage());
        std::fflush(stdout);
        if (visionAfterText || !withImage.finished)
            return 1;
        const Decode bench = benchRound(*model, prompt);
        print("bench", round, bench, promptLength);
        const Decode respond = respondRound(*model, text);
        print("respond", round, respond, promptLength);
        const Decode inApp = appRound(*model, shell, viewModel, text);
        print("app", round, inApp, promptLength);
        if (!bench.finished || !respond.finished || !inApp.finished)
            return 1;
        appShares.push_back(inApp.rate / bench.rate);
        respondShares.push_back(respond.rate / bench.rate);
        if (!peer)
            continue;
        shell.hideMainWindows();
        const std::optional<ModelBench::PeerRates> theirs = ModelBench::runLlamaPeer(*peer, promptLength, decodeLength);
        if (!theirs) {
            peer.reset();
            continue;
        }
        promptRatios.push_back(promptLength / bench.promptSeconds / theirs->prompt);
        decodeRatios.push_back(bench.rate / theirs->decode);
        std::printf("round %d: llama.cpp Q6_K (best of %s threads) prompt %.1f tokens/s, decode %.1f tokens/s; the bench's loop is "
                    "%.2fx and %.2fx; load %.1f\n",
            round, qPrintable(peer->threads), theirs->prompt, theirs->decode, promptRatios.back(), decodeRatios.back(),
            ModelBench::loadAverage());
        std::fflush(stdout);
    }
    std::printf("offline start (submit to first token, the hub silent): %.2f–%.2f s; hub requests: %lld\n",
        span(offlineStarts).first, span(offlineStarts).second, qlonglong(hub.requestCount()));
    std::printf("resident memory after a text request %.2f–%.2f GB, after an image request %.2f–%.2f GB\n", span(textResident).first,
        span(textResident).second, span(imageResident).first, span(imageResident).second);
    std::printf("decode against the bench's loop: app %.0f–%.0f %%, respond %.0f–%.0f %%\n", 100 * span(appShares).first,
        100 * span(appShares).second, 100 * span(respondShares).first, 100 * span(respondShares).second);
    if (!promptRatios.empty()) {
        std::printf("the bench's loop against llama.cpp: prompt %.2f–%.2fx, decode %.2f–%.2fx\n", span(promptRatios).first,
            span(promptRatios).second, span(decodeRatios).first, span(decodeRatios).second);
    }
    std::printf("peak resident memory: the app %.2f GB (the vision tower loaded by the image rounds)", ModelBench::peakResidentGigabytes());
    if (peer)
        std::printf(", llama.cpp %.2f GB", peer->peakGigabytes);
    std::printf(" (GB = 10^9 bytes)\n");
    // The model goes on its own thread while the array library is still whole: left to the
    // holder's end at exit, it would be freed after the library's own statics.
    model.reset();
    awaitTask(LocalModelHolder::shared().unload());
    return 0;
}
