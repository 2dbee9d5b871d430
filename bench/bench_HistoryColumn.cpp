// Times the history panel over a full history of 10,000 entries: a 1 MB text among the newest,
// rich-text entries, 200 images with their thumbnails, notes and source details. It measures the
// panel from its creation to its first paint, one repaint per scroll step, a page flip, and a
// keystroke in the search field to the repainted list (without the 80 ms typing pause).
// Run with QT_QPA_PLATFORM=offscreen.
#include "History/ClipboardManager.h"
#include "History/PromptHistoryManager.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Model/ClipboardRichText.h"
#include "InMemoryAccessibility.h"
#include "InMemoryPasteboard.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryWorkspace.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/HistoryColumn.h"
#include "Views/Main/HistoryListView.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// This same number is set as the history limit in main before filling, so the list is filled
// exactly up to its limit.
constexpr int historySize = 10000;
// Images fall on n = 7, 57, ... 9957, which makes 200. Keep historySize a multiple of this,
// because the summary prints the quotient of the two as the image count.
constexpr int imageEvery = 50;
// Rich entries fall on n = 3, 43, ... 9963, which makes 250. These numbers end in 3 and the image
// ones in 7, so no entry qualifies as both.
constexpr int richEvery = 40;

// Samples come in as nanoseconds and are kept as milliseconds. The median and the percentile sort
// them in place, so their order of arrival is lost. All three results need at least one sample.
struct Figures {
    std::vector<double> milliseconds;

    void add(qint64 nanoseconds) { milliseconds.push_back(double(nanoseconds) / 1e6); }
    double median()
    {
        std::sort(milliseconds.begin(), milliseconds.end());
        // With an even count this takes the upper of the two middle values: for 20 page flips,
        // index 10, the 11th smallest.
        return milliseconds[milliseconds.size() / 2];
    }
    double worst() const { return *std::max_element(milliseconds.begin(), milliseconds.end()); }
    // The 99th percentile: the worst step but the odd one the machine's other work delays.
    double percentile99()
    {
        std::sort(milliseconds.begin(), milliseconds.end());
        // Multiplying first keeps the integer division from giving 0. For 400 scroll steps the
        // index is 396, which leaves three larger samples out.
        return milliseconds[milliseconds.size() * 99 / 100];
    }
};

ClipboardSourceContext source(int n)
{
    static const QStringList apps { "Text Editor", "Web Browser", "Terminal", "Mail", "Spreadsheet", "Chat" };
    ClipboardSourceContext context;
    // Six names take turns, so n = 7 gives "Web Browser" with org.example.app1, while window title
    // and address differ for each entry.
    context.appName = apps[n % apps.size()];
    context.bundleIdentifier = QStringLiteral("org.example.app%1").arg(n % apps.size());
    context.windowTitle = QStringLiteral("Window %1").arg(n);
    context.sourceURLString = QStringLiteral("https://example.org/page/%1").arg(n);
    return context;
}

ClipboardItem entry(int n, const QTemporaryDir& folder)
{
    if (n % imageEvery == 7) {
        QImage thumbnail(120, 80, QImage::Format_RGB32);
        // The remainder keeps the hue within the 0 to 359 that fromHsv accepts: n = 9957 gives
        // 237.
        thumbnail.fill(QColor::fromHsv(n % 360, 160, 220));
        // No file is written at this path; the picture to show is the thumbnail handed over in
        // memory. The second argument is n in hexadecimal, zero-padded to 64 digits, so it differs
        // for each image: 57 ends in 39.
        return ClipboardItem(ClipboardImage::create(QUrl::fromLocalFile(folder.filePath(QStringLiteral("%1.png").arg(n))),
                                                    QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('0')),
                                                    QStringLiteral("receipt %1 total").arg(n), { "document" }, thumbnail));
    }
    const QString text = QStringLiteral("Copied text number %1: the report for the quarter, with a few more words so "
                                        "that the preview wraps onto a second and a third line of the row.")
                             .arg(n);
    if (n % richEvery == 3) {
        const QByteArray html = "<p><b>Copied text number " + QByteArray::number(n)
            + ":</b> the report for the quarter, with a few more words so that the preview wraps onto a second and a "
              "third line of the row.</p>";
        return ClipboardItem(text, ClipboardRichText::create(std::nullopt, std::nullopt, html));
    }
    return ClipboardItem(text);
}

void fillHistory(ClipboardManager& manager, const QTemporaryDir& folder)
{
    for (int n = 0; n < historySize; ++n) {
        // The entry at n = 9997 is replaced by 1,048,576 characters without a space. That number
        // is neither an image nor a rich one, so both counts stay whole.
        const ClipboardItem item = n == historySize - 3 ? ClipboardItem(QString(1 << 20, QLatin1Char('m'))) : entry(n, folder);
        manager.addOrBump(item, source(n), false, false);
        // The entry just added is the last, hence the index size - 1. The 500 notes all land on
        // plain text entries, as multiples of 20 never end in 3 or 7.
        if (n % 20 == 0)
            manager.setNote(QStringLiteral("note %1").arg(n), int(manager.history().size()) - 1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir folder;
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    Platform::setPasteboard(std::make_unique<InMemoryPasteboard>());
    Platform::setWorkspace(std::make_unique<InMemoryWorkspace>());
    Platform::setAccessibility(std::make_unique<InMemoryAccessibility>());
    auto ownedScheduler = std::make_unique<ManualScheduler>();
    // Taken before the pointer is moved into Platform, since main still has to run the scheduled
    // work itself through runPending().
    ManualScheduler& scheduler = *ownedScheduler;
    Platform::setMainScheduler(std::move(ownedScheduler));
    AppSettingsStore::shared().setMaxClipboardHistory(historySize);
    AppSettingsStore::shared().setHotkeyOnboardingCompleted(true);
    AppSettingsStore::shared().setRichTextSupportEnabled(true);
    ClipboardManager::setShared(std::make_unique<ClipboardManager>(nullptr, false));
    PromptHistoryManager::setShared(std::make_unique<PromptHistoryManager>(nullptr));
    fillHistory(ClipboardManager::shared(), folder);
    ContentViewModel model;
    // Work left over from the filling and the view model is done here, before the timer starts, so
    // it does not count towards the first paint.
    scheduler.runPending();

    QElapsedTimer timer;
    timer.start();
    ContentView view(ContentViewMode::historyOnly, model);
    view.resize(280, 480);
    view.show();
    scheduler.runPending();
    // Paints reach only an exposed window.
    while (!view.windowHandle()->isExposed())
        QCoreApplication::processEvents();
    // repaint() paints before it returns, unlike update(), so the time read next includes the
    // painting.
    view.repaint();
    const double firstPaint = double(timer.nsecsElapsed()) / 1e6;

    HistoryListView& list = *view.historyContent()->list();
    QScrollBar& bar = *list.verticalScrollBar();
    Figures scroll;
    for (int step = 0; step < 400; ++step) {
        timer.start();
        // 200 steps down, then 200 up. setValue clamps to the bar's range, so a step at either end
        // would leave the position as it is.
        bar.setValue(bar.value() + (step < 200 ? bar.singleStep() : -bar.singleStep()));
        list.viewport()->repaint();
        scroll.add(timer.nsecsElapsed());
    }

    Figures flip;
    for (int page = 0; page < 20; ++page) {
        timer.start();
        if (page < 10)
            view.historyContent()->showNextPage();
        else
            view.historyContent()->showPreviousPage();
        // Anything the page change put on the scheduler has to run inside the timed span, or the
        // repaint would miss it.
        scheduler.runPending();
        list.viewport()->repaint();
        flip.add(timer.nsecsElapsed());
    }

    Figures keystroke;
    const QString query = QStringLiteral("report for the quarter");
    // 22 samples, from "r" to the whole query. The whole query still occurs in the text of 9,799
    // entries, all but the images and the large text, so the list stays long at every length.
    for (qsizetype length = 1; length <= query.size(); ++length) {
        timer.start();
        model.historySearch().setQuery(query.left(length));
        // Called directly with the same text, so that the search does not wait for the typing
        // pause that follows setQuery.
        model.historySearch().apply(query.left(length));
        scheduler.runPending();
        view.repaint();
        keystroke.add(timer.nsecsElapsed());
    }

    std::printf("history panel over %d entries (1 MB text, rich entries, %d images, notes, sources)\n", historySize,
                historySize / imageEvery);
    std::printf("  shown to first paint: %.1f ms (target < 100)\n", firstPaint);
    std::printf("  repaint per scroll step: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms (targets 8 and 16)\n",
                scroll.median(), scroll.percentile99(), scroll.worst());
    std::printf("  page flip to repaint: median %.1f ms, worst %.1f ms\n", flip.median(), flip.worst());
    std::printf("  keystroke to repaint: median %.1f ms, worst %.1f ms\n", keystroke.median(), keystroke.worst());
    // The targets are only printed beside the figures; the exit code is 0 however slow the run
    // was.
    return 0;
}
