// How long the GUI thread is blocked while the clipboard history works, in a full history of
// 10,000 entries kept in a store file: a timer that should fire every millisecond notes the longest
// gap between two of its ticks (the lag probe) during a copy of a text, a search keystroke (also the
// first one right after a copy), a copy of a 4K image and a copy of an 830,000-character HTML page,
// each made by another program. The copies of text also give the time from starting `xclip` to the
// entry in the history (the watcher polls every 0.1 s). Then an 8000 × 6000 image entry is copied
// back (the panel's copy, and the history putting it back on top when the newest entry is
// deleted) and pasted by another program, and a shown one is deleted from the panel. Run by hand
// under an X server, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" build-bench/bench/bench_GuiLag
#include "HistoryBench.h"
#include "LagProbe.h"
#include "History/ClipboardManager.h"
#include "History/PromptHistoryManager.h"
#include "Model/AppModelStore.h"
#include "Model/AppSettingsStore.h"
#include "Model/FocusManager.h"
#include "Platform/Pasteboard.h"
#include "Platform/PasteboardType.h"
#include "Model/ClipboardImage.h"
#include "InMemoryAccessibility.h"
#include "InMemoryUserDefaults.h"
#include "Platform/ImageCodec.h"
#include "Platform/Platform.h"
#include "Store/ModelContainer.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/PanelCopy.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

using HistoryBench::entryText;
using HistoryBench::historySize;
using HistoryBench::loadAverage;

struct Figures {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double worst() const { return *std::max_element(values.begin(), values.end()); }
};

void report(const char* label, const Figures& figures, const char* target)
{
    std::printf("%-44s median %7.1f ms, worst %7.1f ms over %zu (target %s; load %s)\n", label, figures.median(),
                figures.worst(), figures.values.size(), target, qPrintable(loadAverage()));
    std::fflush(stdout);
}

// Runs the event loop until `done` or 30 s; the milliseconds it took, or a negative number.
double waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

void settle(int milliseconds) { waitFor([timer = QElapsedTimer(), milliseconds]() mutable {
    if (!timer.isValid())
        timer.start();
    return timer.elapsed() >= milliseconds;
}); }

QImage picture4K(int seed)
{
    // Smooth shapes over a gradient and a band of noise: a PNG of a few MB, as a screenshot of a photo-rich page.
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3840, 2160);
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 120, 230));
    gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 180) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    std::mt19937 random { std::uint32_t(seed) };
    for (int i = 0; i < 400; ++i) {
        painter.setBrush(QColor::fromHsv(int(random() % 360), 160, 200, 160));
        painter.drawEllipse(int(random() % 3840), int(random() % 2160), int(random() % 400), int(random() % 300));
    }
    painter.end();
    // A band of fine detail, as photos have, that PNG cannot squeeze.
    for (int y = 0; y < 270; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 3840; ++x)
            row[x] = qRgb(int(random() % 256), int(random() % 256), int(random() % 256));
    }
    return image;
}

// An HTML page of about 830,000 characters, and its plain text.
std::pair<QByteArray, QByteArray> bigPage(int seed)
{
    std::mt19937 random { std::uint32_t(seed) };
    QByteArray html = "<html><body>";
    QByteArray plain;
    int paragraph = 0;
    while (html.size() < 830000) {
        QByteArray words;
        for (int w = 0; w < 40; ++w)
            words += "word" + QByteArray::number(int(random() % 1000)) + ' ';
        const QByteArray text = "Paragraph " + QByteArray::number(++paragraph) + " of " + QByteArray::number(seed) + ": " + words;
        html += "<p>" + text.left(30) + "<b>" + text.mid(30, 40) + "</b><a href=\"https://example.org/\">"
            + text.mid(70, 30) + "</a>" + text.mid(100) + "</p>\n";
        plain += (plain.isEmpty() ? "" : "\n") + text;
    }
    html += "</body></html>";
    return { html, plain };
}

// Another program that owns the clipboard with the flavours of the files named as TYPE=FILE.
int ownClipboard(const QStringList& arguments)
{
    auto* mime = new QMimeData;
    for (const QString& argument : arguments) {
        QFile file(argument.section(QLatin1Char('='), 1));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QString type = argument.section(QLatin1Char('='), 0, 0);
        if (type == QLatin1String("text/plain"))
            mime->setText(QString::fromUtf8(file.readAll()));
        else
            mime->setData(type, file.readAll());
    }
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

class Copier {
public:
    explicit Copier(const QString& folder) : m_folder(folder) {}
    ~Copier() { stop(); }

    void copyText(const QString& text) { start("xclip", { "-quiet", "-selection", "clipboard", "-i" }, text.toUtf8()); }
    void copyFile(const QString& type, const QString& path)
    {
        start("xclip", { "-quiet", "-selection", "clipboard", "-t", type, "-i", path }, {});
    }
    void copyFlavours(const QStringList& typeEqualsFile)
    {
        start(QCoreApplication::applicationFilePath(), QStringList { "--own" } + typeEqualsFile, {});
    }
    // The clipboard's owner ends: the clipboard is empty.
    void release() { stop(); }
    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString path = QDir(m_folder).filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }

private:
    void start(const QString& program, const QStringList& arguments, const QByteArray& input)
    {
        stop();
        m_process = std::make_unique<QProcess>();
        m_process->start(program, arguments);
        m_process->write(input);
        m_process->closeWriteChannel();
    }
    void stop()
    {
        if (!m_process)
            return;
        m_process->kill();
        m_process->waitForFinished();
        m_process.reset();
    }

    QString m_folder;
    std::unique_ptr<QProcess> m_process;
};

// The PNG of a large photo-like image, as the image cache holds it.
QByteArray largePng()
{
    QImage image(8000, 6000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 8000, 6000);
    gradient.setColorAt(0, QColor(40, 90, 160));
    gradient.setColorAt(1, QColor(230, 180, 60));
    painter.fillRect(image.rect(), gradient);
    std::mt19937 random { 8 };
    for (int i = 0; i < 600; ++i) {
        painter.setBrush(QColor::fromHsv(int(random() % 360), 160, 200, 160));
        painter.drawEllipse(int(random() % 8000), int(random() % 6000), int(random() % 800), int(random() % 600));
    }
    painter.end();
    return *ImageCodec::pngData(image);
}

// A new newest entry for the image in a file of the image cache; null when the file cannot be written.
std::shared_ptr<ClipboardImage> addImageEntry(ClipboardManager& manager, const QByteArray& png, const QString& name)
{
    const QString path = QDir(ClipboardImage::imageCacheDirectory().toLocalFile()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
        return nullptr;
    file.close();
    const auto image = ClipboardImage::create(QUrl::fromLocalFile(path), QString(), QString(), {}, std::nullopt);
    manager.addOrBump(ClipboardItem(image), std::nullopt, false, true);
    return image;
}

// How long the GUI thread is held when an 8000 × 6000 image entry goes back on the clipboard, and
// while another program pastes it.
void measureLargeImageCopyBack(ClipboardManager& manager, LagProbe& probe, Copier& copier, const QByteArray& png)
{
    const auto image = addImageEntry(manager, png, QStringLiteral("LARGE-BENCH.png"));
    if (!image)
        return;
    std::printf("(8000x6000 PNG of %.1f MB)\n", double(png.size()) / 1e6);
    copier.release();
    settle(300);
    Figures copyLag;
    Figures pasteLag;
    Figures textTopLag;
    Figures topLag;
    for (int round = 0; round < 3; ++round) {
        probe.reset();
        QTimer::singleShot(0, [&image] { PanelCopy::writeImage(*image); });
        settle(300);
        copyLag.add(probe.longestMilliseconds());

        // Another program pastes it: the GUI thread hands the bytes over.
        QProcess paste;
        paste.setStandardOutputFile(QProcess::nullDevice());
        probe.reset();
        paste.start(QStringLiteral("xclip"), { "-o", "-selection", "clipboard", "-t", "image/png" });
        waitFor([&] { return paste.state() == QProcess::NotRunning; });
        settle(50);
        pasteLag.add(probe.longestMilliseconds());

        // Two texts on top of it are deleted, newest first: the one below becomes the clipboard
        // again, a text (what a delete costs by itself), then the image.
        for (const char* text : { "on top of the image %1", "on top of that %1" })
            manager.addOrBump(ClipboardItem(QString::fromLatin1(text).arg(round)), std::nullopt, false, true);
        settle(100);
        for (Figures* lag : { &textTopLag, &topLag }) {
            probe.reset();
            QTimer::singleShot(0, [&manager] { manager.removeItem(int(manager.history().size()) - 1); });
            settle(500);
            lag->add(probe.longestMilliseconds());
        }
    }
    report("GUI blocked copying an 8000x6000 entry", copyLag, "< 50 ms");
    report("GUI blocked while it is pasted (xclip -o)", pasteLag, "< 50 ms");
    report("GUI blocked deleting the newest, a text below", textTopLag, "—");
    report("  the same with the 8000x6000 image below", topLag, "no more than with a text");
}

// How long the GUI thread is held when the user deletes a shown 8000 × 6000 image entry from the
// panel: its record, its file, and the entry below shown and put on the clipboard.
void measureLargeImageDelete(ClipboardManager& manager, ContentViewModel& model, LagProbe& probe, const QByteArray& png)
{
    Figures deleteLag;
    Figures deleteCall;
    for (int round = 0; round < 3; ++round) {
        if (!addImageEntry(manager, png, QStringLiteral("LARGE-DELETE-%1.png").arg(round)))
            return;
        // Its first renditions are made meanwhile.
        settle(2000);
        model.selectClipboardItem(int(manager.history().size()) - 1, false, false, false);
        settle(500);
        probe.reset();
        QTimer::singleShot(0, &model, [&manager, &model, &deleteCall] {
            QElapsedTimer timer;
            timer.start();
            model.deleteClipboardItem(int(manager.history().size()) - 1);
            deleteCall.add(double(timer.nsecsElapsed()) / 1e6);
        });
        settle(500);
        deleteLag.add(probe.longestMilliseconds());
    }
    report("GUI blocked deleting a shown 8000x6000 entry", deleteLag, "—");
    report("  the delete itself", deleteCall, "—");
}

// Deletes one after another, each a little later into the store's erasing of what the one before
// deleted (its worker starts `logTruncationDelay` after a delete).
void measureDeletesWhileTheStoreErases(ClipboardManager& manager, LagProbe& probe)
{
    constexpr int deletes = 10;
    for (int n = 0; n < deletes; ++n)
        manager.addOrBump(ClipboardItem(QStringLiteral("to be deleted %1").arg(n)), std::nullopt, false, true);
    settle(100);
    Figures lag;
    for (int n = 0; n < deletes; ++n) {
        probe.reset();
        QTimer::singleShot(0, [&manager] { manager.removeItem(int(manager.history().size()) - 1); });
        settle(300);
        if (n > 0)
            lag.add(probe.longestMilliseconds());
        settle(int(ModelContainer::logTruncationDelay.count()) - 300 + 40 * n);
    }
    report("GUI blocked by a delete while the store erases", lag, "—");
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir xdg;
    qputenv("XDG_DATA_HOME", (xdg.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (xdg.path() + "/config").toUtf8());
    QGuiApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--own"))
        return ownClipboard(app.arguments().mid(2));
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "needs an X server\n");
        return 1;
    }
    std::printf("load at the start: %s\n", qPrintable(loadAverage()));
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    Platform::setAccessibility(std::make_unique<InMemoryAccessibility>());
    AppSettingsStore::shared().setMaxClipboardHistory(historySize);
    AppSettingsStore::shared().setHotkeyOnboardingCompleted(true);
    AppSettingsStore::shared().setRichTextSupportEnabled(true);

    QDir().mkpath(xdg.path() + "/data/Quorvel");
    HistoryBench::fillStore(xdg.path() + "/data/Quorvel/default.store");
    AppModelStore::setShared(std::make_unique<AppModelStore>());
    ClipboardManager::setShared(nullptr);
    PromptHistoryManager::setShared(std::make_unique<PromptHistoryManager>(nullptr));
    ClipboardManager& manager = ClipboardManager::shared();
    std::printf("history: %zu entries in %s\n", manager.history().size(), qPrintable(AppModelStore::shared().container()->filePath()));
    auto model = std::make_unique<ContentViewModel>();
    manager.startMonitoring();
    LagProbe probe;
    Copier copier(xdg.path());
    std::mt19937 random(11);
    settle(500);

    // A copy of a text: until its entry is the newest.
    Figures endToEnd;
    Figures captureLag;
    for (int round = 0; round < 30; ++round) {
        const QString text = QStringLiteral("bench copy %1: ").arg(round) + entryText(random, historySize + round);
        probe.reset();
        copier.copyText(text);
        const double took = waitFor([&] { return !manager.history().empty() && manager.history().back().text() == text; });
        captureLag.add(probe.longestMilliseconds());
        endToEnd.add(took);
        settle(300); // the search index is made ahead in the meantime
    }
    report("xclip copy to the history, end to end", endToEnd, "poll 100 ms");
    report("GUI blocked during a text copy", captureLag, "< 16 ms");

    // Where a text copy's time goes: the watcher's steps one by one, the watcher stopped.
    manager.stopMonitoring();
    Pasteboard& pasteboard = Platform::pasteboard();
    Figures reading;
    Figures sourcing;
    Figures recording;
    Figures afterwards;
    // Another program copies; the watcher's poll is timed, and apart from it what the poll reads
    // first (kept until the next change) and the source details it makes.
    const auto timedPoll = [&](const QString& text, Figures* read, Figures* source) {
        copier.copyText(text);
        waitFor([&] { return pasteboard.string(PasteboardType::string) == text; });
        settle(100);
        QElapsedTimer timer;
        timer.start();
        pasteboard.data(QStringLiteral("x-kde-passwordManagerHint"));
        pasteboard.string(PasteboardType::string);
        if (read)
            read->add(double(timer.nsecsElapsed()) / 1e6);
        timer.start();
        FocusManager::shared().makeSourceContext(pasteboard);
        if (source)
            source->add(double(timer.nsecsElapsed()) / 1e6);
        timer.start();
        manager.checkForChanges();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    for (int round = 0; round < 10; ++round) {
        recording.add(timedPoll(QStringLiteral("step by step %1 ").arg(round) + entryText(random, round), &reading, &sourcing));
        probe.reset();
        settle(100);
        afterwards.add(probe.longestMilliseconds());
        settle(200);
    }
    report("  reading the other program's copy", reading, "—");
    report("  its source details", sourcing, "—");
    report("  the poll that records it", recording, "< 5 ms");
    report("  longest block in the 0.1 s after", afterwards, "—");
    manager.startMonitoring();

    // Search keystrokes: a query typed one character at a time, after a copy.
    Figures keystrokeLag;
    const QString query = QStringLiteral("Project plan");
    for (int round = 0; round < 5; ++round) {
        const QString text = QStringLiteral("before search %1").arg(round);
        copier.copyText(text);
        waitFor([&] { return !manager.history().empty() && manager.history().back().text() == text; });
        settle(300);
        for (qsizetype length = 1; length <= query.size(); ++length) {
            probe.reset();
            QTimer::singleShot(0, model.get(), [&model, typed = query.left(length)] { model->historySearch().setQuery(typed); });
            settle(40);
            keystrokeLag.add(probe.longestMilliseconds());
        }
        model->historySearch().setQuery(QString());
        settle(300);
    }
    report("GUI blocked during a search keystroke", keystrokeLag, "< 16 ms");

    // The first keystroke right after a copy, before the index made ahead of need is ready.
    Figures firstKeystrokeLag;
    for (int round = 0; round < 10; ++round) {
        const QString text = QStringLiteral("right before search %1").arg(round);
        copier.copyText(text);
        waitFor([&] { return !manager.history().empty() && manager.history().back().text() == text; });
        settle(20); // the view model takes the change in
        probe.reset();
        QTimer::singleShot(0, model.get(), [&model, typed = query.left(1 + round % 4)] { model->historySearch().setQuery(typed); });
        settle(150); // the typing pause, then the keystroke's index and hits
        firstKeystrokeLag.add(probe.longestMilliseconds());
        model->historySearch().setQuery(QString());
        settle(300);
    }
    report("GUI blocked by the first keystroke after a copy", firstKeystrokeLag, "< 16 ms");

    // 4K images, each new; the watcher's steps timed one by one, the watcher stopped.
    manager.stopMonitoring();
    Figures imageLag;
    Figures imageEndToEnd;
    Figures imageReading;
    Figures imagePoll;
    for (int round = 0; round < 5; ++round) {
        const QByteArray png = *ImageCodec::pngData(picture4K(round));
        const QString path = copier.write(QStringLiteral("picture%1.png").arg(round), png);
        const ClipboardImage* previous = manager.history().back().image().get();
        settle(200);
        probe.reset();
        QElapsedTimer endToEnd;
        endToEnd.start();
        copier.release();
        waitFor([&] { return !pasteboard.types().contains(QStringLiteral("image/png")); });
        const qint64 count = pasteboard.changeCount();
        copier.copyFile(QStringLiteral("image/png"), path);
        waitFor([&] { return pasteboard.changeCount() != count && pasteboard.types().contains(QStringLiteral("image/png")); });
        // Read once more in the pool, as the capture will, for the time it takes.
        std::atomic<double> reading = -1;
        QThreadPool::globalInstance()->start([&reading, read = pasteboard.imageDataReader()] {
            QElapsedTimer timer;
            timer.start();
            read();
            reading = double(timer.nsecsElapsed()) / 1e6;
        });
        waitFor([&] { return reading >= 0; });
        imageReading.add(reading);
        QElapsedTimer timer;
        timer.start();
        manager.checkForChanges();
        imagePoll.add(double(timer.nsecsElapsed()) / 1e6);
        waitFor([&] { return manager.history().back().isImage() && manager.history().back().image().get() != previous; });
        imageEndToEnd.add(double(endToEnd.nsecsElapsed()) / 1e6);
        settle(300);
        imageLag.add(probe.longestMilliseconds());
        if (round == 0)
            std::printf("(4K PNG of %.1f MB)\n", double(png.size()) / 1e6);
    }
    manager.setLastChangeCount(pasteboard.changeCount());
    manager.startMonitoring();
    report("  reading the image (in the pool)", imageReading, "—");
    report("  the poll that hands it to the pool", imagePoll, "—");
    report("4K image copy to the history, end to end", imageEndToEnd, "—");
    report("GUI blocked during a 4K image copy", imageLag, "< 16 ms");

    // HTML pages of 830,000 characters with their plain text.
    Figures htmlLag;
    Figures htmlEndToEnd;
    for (int round = 0; round < 3; ++round) {
        const auto [html, plain] = bigPage(round);
        const QString htmlFile = copier.write(QStringLiteral("page%1.html").arg(round), html);
        const QString plainFile = copier.write(QStringLiteral("page%1.txt").arg(round), plain);
        const QString expected = QString::fromUtf8(plain);
        settle(200);
        probe.reset();
        copier.copyFlavours({ "text/plain=" + plainFile, "text/html=" + htmlFile });
        const double took = waitFor([&] { return !manager.history().empty() && manager.history().back().text() == expected; });
        htmlEndToEnd.add(took);
        settle(300);
        htmlLag.add(probe.longestMilliseconds());
        if (!manager.history().back().richText())
            std::printf("the page was recorded without its rich text\n");
    }
    std::printf("(HTML pages of %lld characters)\n", qint64(bigPage(0).first.size()));
    report("830k HTML copy to the history, end to end", htmlEndToEnd, "—");
    report("GUI blocked during an 830k HTML copy", htmlLag, "< 50 ms");

    const QByteArray large = largePng();
    measureLargeImageCopyBack(manager, probe, copier, large);
    measureLargeImageDelete(manager, *model, probe, large);
    measureDeletesWhileTheStoreErases(manager, probe);

    manager.stopMonitoring();
    manager.finishPendingCaptures();
    // The poll alone, without the view model that follows the history.
    model.reset();
    Figures bare;
    for (int round = 0; round < 10; ++round) {
        bare.add(timedPoll(QStringLiteral("bare %1 ").arg(round) + entryText(random, round), nullptr, nullptr));
        settle(50);
    }
    report("the poll that records a copy, no view model", bare, "< 5 ms");
    Platform::utilityPool().waitForDone();
    return 0;
}
