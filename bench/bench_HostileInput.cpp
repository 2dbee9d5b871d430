// How long outside input that another program chose can hold the GUI thread, and how long its
// rendering takes on a worker: HTML built to be slow (empty comments, deep nesting, crowded flat
// HTML, the largest HTML that still renders), a history row and the Original pane of such an entry
// on the GUI thread, a history whose image records name a device, a pipe or a huge file, a
// single-instance request of 200,000 URLs, and a clipboard owner that sends its copy a byte every
// 300 ms while the history watches (on X11 under an X server, and through Wayland's data control
// inside a compositor that has it). The GUI-thread figures are the longest the GUI thread went
// without handling its events (target: under 50 ms). Run by hand, e.g.
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_HostileInput
//   QT_QPA_PLATFORM=xcb scripts/with-xvfb build-bench/bench/bench_HostileInput
//   scripts/with-sway build-bench/bench/bench_HostileInput
#include "App/InstanceRequest.h"
#include "History/ClipboardManager.h"
#include "LagProbe.h"
#include "Model/AppModelStore.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Model/ClipboardItem.h"
#include "Model/ClipboardRichText.h"
#include "Model/ImageCacheFile.h"
#include "Platform/wayland/WaylandConnection.h"
#include "Platform/wayland/WaylandDataControl.h"
#include "Platform/wayland/WaylandPasteboard.h"
#include "Store/ModelContainer.h"
#include "Text/HtmlReader.h"
#include "Views/Main/HistoryRichPreviews.h"
#include "Views/Main/HistoryRowPresentation.h"
#include "Views/Main/OriginalUpdatedView.h"
#include "InMemoryPasteboard.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryWorkspace.h"
#include "ManualClock.h"
#include "Platform/Platform.h"
#include "Platform/QtClipboardPasteboard.h"
#include "StoredImageRecords.h"
#include "TemporaryXdg.h"
#include "WaylandTricklingOwner.h"
#include "X11TricklingOwner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <sys/stat.h>

namespace {

// Runs `work` once on the calling thread. Whatever it hands to a worker counts only up to the
// handing over.
double milliseconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Concatenates `part` `count` times into one buffer reserved up front, so large inputs are built
// without growing it step by step. A count of zero gives an empty array.
QByteArray repeated(const QByteArray& part, int count)
{
    QByteArray out;
    out.reserve(part.size() * count);
    for (int i = 0; i < count; ++i)
        out += part;
    return out;
}

// Renders directly on the calling thread and times just that. An empty result from render() is
// printed as "plain text kept", so the line tells whether the input was rendered or turned down.
void reportRender(const char* label, const QByteArray& html)
{
    bool rendered = false;
    const double took = milliseconds([&] { rendered = HtmlReader::render(html).has_value(); });
    std::printf("%-52s %9.1f ms (%s, %lld bytes)\n", label, took, rendered ? "rendered" : "plain text kept",
                qlonglong(html.size()));
    // Flushed after each line, so a finished figure can be seen while a slow case after it is
    // still running.
    std::fflush(stdout);
}

// Handles events until `done` or a minute passed.
void waitUntil(const std::function<bool()>& done)
{
    // The condition is tested before events are handled, so one that already holds returns without
    // handling any. After a minute the function returns just the same and does not tell the
    // caller. The 5 ms limit per pass makes the test come round often.
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The Original pane showing an entry of hostile HTML (none: plain text only): the longest GUI
// stall from its apply until the rendering is there, and again for an unrelated change that
// applies the same input.
void reportOriginalPane(const char* label, const QString& text, const QByteArray& html)
{
    // The updated text differs from the original by one added character, so the pane has a
    // difference to show.
    OriginalUpdatedView::Configuration c;
    c.multiSelectionItems = { ClipboardItem(text, ClipboardRichText::create(std::nullopt, std::nullopt, html)) };
    c.originalText = text;
    c.updatedText = text + QLatin1Char('!');
    OriginalUpdatedView view;
    // Made after the view, so the probe watches the apply and what follows, not the building of
    // the widget.
    LagProbe probe;
    QElapsedTimer ready;
    ready.start();
    view.apply(c);
    const bool rich = !html.isEmpty();
    // Done when the pane has rich text exactly if HTML was given and the pool has no active
    // thread. Without HTML the first half can hold from the start, and the idle pool decides.
    const auto rendered = [&view, rich] {
        return view.diffView()->configuration().originalDisplayRichText.has_value() == rich
            && Platform::utilityPool().activeThreadCount() == 0;
    };
    waitUntil(rendered);
    const double first = probe.longestMilliseconds();
    const double until = double(ready.nsecsElapsed()) / 1e6;
    // Clears the first figure, so that the second apply, which changes one flag and keeps the same
    // texts and items, is measured by itself.
    probe.reset();
    c.canRegenerate = true;
    view.apply(c);
    // The call does not return to an event loop, so this pass handles pending events before the
    // probe is read.
    QCoreApplication::processEvents();
    std::printf("  %-50s %9.1f ms (%.1f ms until rendered; %.1f ms for an unrelated change)\n", label, first, until,
                probe.longestMilliseconds());
    std::fflush(stdout);
}

// A history whose image records (one plain, one pinned, neither with a hash) name `path`: the
// longest GUI stall while the history loads and hashes, and how long copying the pinned entry takes.
void reportImageRecord(const char* label, const QString& path)
{
    // Each case gets its own store in memory, so records of an earlier case do not turn up in the
    // next.
    const std::shared_ptr<ModelContainer> container = ModelContainer::openInMemory(AppModelStore::schema());
    storeImageRecords(container, path, Platform::clock().now());
    // Started before the manager exists, so what its constructor does on the GUI thread counts as
    // part of the load.
    LagProbe probe;
    double loading = 0;
    double copy = 0;
    std::size_t entries = 0;
    {
        ClipboardManager manager(container, false);
        // Waits until the pool is idle; the pass after it handles events that finished work may
        // have left for the GUI thread.
        waitUntil([] { return Platform::utilityPool().activeThreadCount() == 0; });
        QCoreApplication::processEvents();
        // Read before the copy below, which is timed separately and would otherwise show up as a
        // stall of the load.
        loading = probe.longestMilliseconds();
        entries = manager.history().size();
        copy = milliseconds([&] { manager.writeToPasteboard(manager.history().back()); });
    }
    std::printf("  %-50s %9.1f ms (%zu of 2 entries kept; the user copying the pinned one %.1f ms)\n", label,
                loading, entries, copy);
    std::fflush(stdout);
}

// The longest the GUI thread went without handling its events during `window`.
double worstGuiStall(std::chrono::milliseconds window)
{
    // The probe, the timer and the loop all live on the calling thread. exec() keeps handling
    // events for the whole window, so a gap the probe sees comes from a handler that ran long.
    LagProbe probe;
    QEventLoop loop;
    // The loop is also the timer's context object, so the shot cannot reach a loop that is gone.
    QTimer::singleShot(window, &loop, &QEventLoop::quit);
    loop.exec();
    return probe.longestMilliseconds();
}

// The history watches while `Owner` takes the clipboard and hands `type` over a byte every 300 ms,
// for 12 s; the window outlasts the time a read of that type may take.
template<typename Owner>
void reportTricklingOwner(const char* label, const QByteArray& type, std::chrono::milliseconds window)
{
    // Runs without a stored history. Monitoring starts before the owner takes the clipboard, so
    // that the new copy is a change the manager can notice.
    ClipboardManager manager(nullptr, false);
    manager.startMonitoring();
    // One byte every 300 ms, 40 times, takes 12 s, longer than either window used below (4 s and 8
    // s). In 4 s only about 13 bytes can arrive, so a read that insisted on the end would outlast
    // the window.
    Owner owner(type, TricklePace { 1, std::chrono::milliseconds(300), 40 });
    if (!owner.isOwner()) {
        std::printf("  %-50s (the owner could not take the clipboard)\n", label);
        return;
    }
    const double stall = worstGuiStall(window);
    // Called before the owner's counters are printed, so captures still under way are settled
    // first. The stall was read earlier and does not include this.
    manager.finishPendingCaptures();
    std::printf("  %-50s %9.1f ms (%d of %d transfers read whole)\n", label, stall, owner.transfersEnded(), owner.transfersBegun());
    std::fflush(stdout);
}

void reportTricklingOwners()
{
    using namespace std::chrono_literals;
    std::printf("Clipboard owner sending a byte every 300 ms (worst GUI stall while the history watches):\n");
    // The baseline, measured without an owner or a monitoring manager: the stalls that the event
    // loop and the machine show by themselves.
    std::printf("  %-50s %9.1f ms\n", "no owner, for comparison", worstGuiStall(4s));
    // The owners are watched through the real clipboard, while the workspace stays in memory.
    Platform::setWorkspace(std::make_unique<InMemoryWorkspace>());
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        Platform::setPasteboard(std::make_unique<QtClipboardPasteboard>());
        reportTricklingOwner<X11TricklingOwner>("X11, text", "UTF8_STRING", 4s);
        reportTricklingOwner<X11TricklingOwner>("X11, PNG image", "image/png", 8s);
        Platform::setPasteboard(nullptr);
    } else {
        std::printf("  X11: needs QT_QPA_PLATFORM=xcb and an X server\n");
    }
    // An unset or empty variable gives no connection, and no connection gives no data control, so
    // the single test below covers each way Wayland can be absent.
    const auto connection = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? nullptr : std::make_unique<WaylandConnection>();
    const auto control = connection && connection->isConnected() ? std::make_unique<WaylandDataControl>(*connection) : nullptr;
    if (control && control->isAvailable()) {
        Platform::setPasteboard(std::make_unique<WaylandPasteboard>(*control));
        reportTricklingOwner<WaylandTricklingOwner>("Wayland data control, text", "text/plain;charset=utf-8", 4s);
        reportTricklingOwner<WaylandTricklingOwner>("Wayland data control, PNG image", "image/png", 8s);
        // The pasteboard was given a reference to `control`, a local, so it is taken out of
        // Platform before `control` and then `connection` are destroyed at the end of the
        // function.
        Platform::setPasteboard(nullptr);
    } else {
        std::printf("  Wayland: needs a compositor with data control (scripts/with-sway)\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Comes first, so the temporary directories are in place before the application object and the
    // image cache are used, and stay until everything declared after it is gone.
    TemporaryXdg xdg;
    QApplication app(argc, argv);
    // The services are replaced before anything uses them: the setting below goes to defaults in
    // memory, copies go to a pasteboard in memory, and the records are stamped by a clock that
    // stands at a fixed time.
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    Platform::setPasteboard(std::make_unique<InMemoryPasteboard>());
    Platform::setClock(std::make_unique<ManualClock>(Clock::fromSecondsSinceReferenceDate(800000000)));
    AppSettingsStore::shared().setRichTextSupportEnabled(true);

    std::printf("HTML rendering (on a worker in the app):\n");
    // Each repetition is 8 bytes with one visible letter, so 320,007 bytes of HTML hold 40,000
    // characters of text.
    reportRender("  40,000 empty comments between letters", "<p>" + repeated("<!---->x", 40000) + "</p>");
    reportRender("  40,000 nested <div>", repeated("<div>", 40000) + "deep" + repeated("</div>", 40000));
    // The reader's own limits are used here and further down, so these cases follow along when a
    // limit is changed.
    const int depth = HtmlReader::maxNestingDepth;
    reportRender("  nesting at the depth limit (<div>)", repeated("<div>", depth) + "deep" + repeated("</div>", depth));
    reportRender("  nesting at the depth limit (<span>)", repeated("<span>", depth) + "deep" + repeated("</span>", depth));
    // Neither this case nor the next closes its elements, so how deep they nest is left to the
    // parser's rules.
    reportRender("  40,000 nested <p>", repeated("<p>", 40000) + "deep");
    reportRender("  40,000 nested <li>", repeated("<ul><li>", 40000) + "deep");
    const QByteArray paragraph = "<p>Some words <b>in bold</b> and a <a href=\"https://example.org/\">link</a>.</p>\n";
    // The division rounds down, so the whole paragraphs stay at or just under the size limit.
    reportRender("  paragraphs up to the size limit",
                 repeated(paragraph, int(HtmlReader::maxParsedCharacters / paragraph.size())));
    // 20,000 items of 5 bytes and the list tags make 100,009 bytes. The same array is used again
    // for the pane and for the copy.
    const QByteArray listFlood = "<ol>" + repeated("<li>x", 20000) + "</ol>";
    const QByteArray styleFlood = repeated("<style></style>x", 20000);
    reportRender("  20,000 <li> in one <ol>", listFlood);
    reportRender("  20,000 empty <style>", styleFlood);
    const int costly = int(HtmlReader::maxCostlyElements);
    reportRender("  <li> in one <ol> at the limit", "<ol>" + repeated("<li>x", costly) + "</ol>");
    // Each repetition holds two <li>, hence half the count.
    reportRender("  nested lists at the limit", "<ol>" + repeated("<li>x<ol><li>y</ol>", costly / 2) + "</ol>");
    reportRender("  <img> at the limit", "<p>" + repeated("<img src=\"a\">", costly) + "</p>");
    reportRender("  <body> at the limit", repeated("<body>x", costly));
    const int sheets = int(HtmlReader::maxStyleSheets);
    // A rule is 15 bytes long but is counted as 16, so the rules fill at most 15/16 of the size
    // limit and the rest is left for the <style> tags and letters. The total is spread evenly over
    // the sheets.
    const QByteArray rules = repeated("p.a{color:red} ", int(HtmlReader::maxParsedCharacters / 16 / sheets));
    reportRender("  style sheets at the limit, up to the size limit", repeated("<style>" + rules + "</style>x", sheets));
    const int elements = int(HtmlReader::maxElements);
    // A row is three elements, one <tr> and two <td>, so a third of the limit is the number of
    // rows.
    reportRender("  table cells at the element limit", "<table>" + repeated("<tr><td>x</td><td>y</td></tr>", elements / 3) + "</table>");
    // One element fewer than the limit, because the enclosing <p> is one too.
    reportRender("  styled spans at the element limit",
                 "<p>" + repeated("<span style=\"color:#123456; background:yellow\">x</span>", elements - 1) + "</p>");

    std::printf("History rows (GUI thread):\n");
    const QByteArray hostile = "<p>" + repeated("<!---->x", 40000) + "</p>";
    // The plain text is the 40,000 letters that the HTML shows once its comments are gone.
    const ClipboardItem item(QString(40000, QLatin1Char('x')), ClipboardRichText::create(std::nullopt, std::nullopt, hostile));
    HistoryRichPreviews previews;
    const QUuid id = QUuid::createUuid();
    // The first request is timed alone: it shows what a row costs the GUI thread while no preview
    // is there yet.
    const double asked = milliseconds([&] { previews.preview(id, item); });
    std::printf("  %-50s %9.3f ms\n", "asking for the rich preview of a hostile entry", asked);
    QElapsedTimer ready;
    ready.start();
    // Asks again with the same id until a preview comes back, handling events in between so that a
    // finished one can be delivered. It gives up after ten minutes.
    while (!previews.preview(id, item) && ready.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::printf("  %-50s %9.1f ms (on the worker)\n", "until the preview is ready", double(ready.nsecsElapsed()) / 1e6);
    const double again = milliseconds([&] { previews.preview(id, item); });
    std::printf("  %-50s %9.3f ms\n", "asking again once it is ready", again);

    std::printf("The Original pane (GUI thread, longest stall):\n");
    reportOriginalPane("100 KB of <ol> with 20,000 <li>x", QStringLiteral("x"), listFlood);
    reportOriginalPane("20,000 <style></style>x", QStringLiteral("x"), styleFlood);
    reportOriginalPane("<li> in one <ol> at the limit", QStringLiteral("x"), "<ol>" + repeated("<li>x", costly) + "</ol>");
    reportOriginalPane("40,000 empty comments between letters", QString(40000, QLatin1Char('x')), hostile);
    // The counterpart to the line above: the same text without HTML shows how much of the stall
    // comes from the long text itself.
    reportOriginalPane("the same 40,000 letters without rich text", QString(40000, QLatin1Char('x')), QByteArray());
    const double write = milliseconds([&] {
        ClipboardRichText::write(QStringLiteral("x"), ClipboardRichText::create(std::nullopt, std::nullopt, listFlood),
                                 Platform::pasteboard());
    });
    std::printf("  %-50s %9.1f ms\n", "copying the <li> flood entry (GUI thread)", write);

    std::printf("History images named by a record (GUI thread, longest stall):\n");
    const QString cache = ClipboardImage::imageCacheDirectory().toLocalFile();
    // A device that never reaches an end, named by a path outside the image cache. The cases after
    // it put their special files inside the cache, where the place alone does not tell them from
    // real images. Opening a pipe for reading normally blocks while nobody writes to it.
    reportImageRecord("/dev/zero", QStringLiteral("/dev/zero"));
    ::mkfifo(QFile::encodeName(cache + "/pipe.png").constData(), 0600);
    reportImageRecord("a pipe in the image cache", cache + "/pipe.png");
    QFile::link(QStringLiteral("/dev/zero"), cache + "/zero.png");
    reportImageRecord("a link in the image cache to /dev/zero", cache + "/zero.png");
    {
        // The inner scope closes the file before the history looks at it. resize() sets the length
        // without writing data, so one byte over the limit can be had without filling the disk.
        QFile huge(cache + "/huge.png");
        if (huge.open(QIODevice::WriteOnly))
            huge.resize(ImageCacheFile::maxBytes + 1);
    }
    reportImageRecord("a sparse file in the cache over the size limit", cache + "/huge.png");
    {
        // Exactly the limit, where the case before is one byte above it: the pair shows both sides
        // of the boundary.
        QFile large(cache + "/large.png");
        if (large.open(QIODevice::WriteOnly))
            large.resize(ImageCacheFile::maxBytes);
    }
    reportImageRecord("a sparse file in the cache at the size limit", cache + "/large.png");

    std::printf("Single-instance request (decoded on a worker in the app):\n");
    InstanceRequest request;
    for (int i = 0; i < 200000; ++i)
        request.urls << QStringLiteral("quorvel://show/%1").arg(i);
    // Encoding is done outside the timing; only the receiving side is measured.
    const QByteArray encoded = request.encoded();
    std::optional<InstanceRequest> decoded;
    const double decoding = milliseconds([&] { decoded = InstanceRequest::decoded(encoded); });
    QByteArray answer;
    const double answering = milliseconds([&] {
        // The callback accepts any request by returning no error, so the figure is the cost of
        // answering and not of carrying the request out. decodedAnswerError() then has nothing to
        // report, and "accepted" is printed.
        answer = InstanceRequest::answer(decoded, [](const InstanceRequest&) { return std::nullopt; });
    });
    std::printf("  %-50s %9.1f ms\n", "decoding 200,000 URLs", decoding);
    std::printf("  %-50s %9.3f ms (%s)\n", "answering it (GUI thread)", answering,
                qPrintable(InstanceRequest::decodedAnswerError(answer).value_or("accepted")));

    // Runs last, because it replaces the workspace and takes away the pasteboard in memory that
    // the cases above rely on.
    reportTricklingOwners();
    return 0;
}
