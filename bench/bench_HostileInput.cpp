// How long outside input that another program chose can hold the GUI thread, and how long its
// rendering takes on a worker: HTML built to be slow (empty comments, deep nesting, the largest
// HTML that still renders), a history row of such an entry painted on the GUI thread, a
// single-instance request of 200,000 URLs, and a clipboard owner that sends its copy a byte every
// 300 ms while the history watches (on X11 under an X server, and through Wayland's data control
// inside a compositor that has it). Run by hand, e.g.
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_HostileInput
//   QT_QPA_PLATFORM=xcb scripts/with-xvfb build-bench/bench/bench_HostileInput
//   scripts/with-sway build-bench/bench/bench_HostileInput
#include "App/InstanceRequest.h"
#include "History/ClipboardManager.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardItem.h"
#include "Model/ClipboardRichText.h"
#include "Text/HtmlReader.h"
#include "Views/Main/HistoryRichPreviews.h"
#include "Views/Main/HistoryRowPresentation.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryWorkspace.h"
#include "Platform/Platform.h"
#include "Platform/QtClipboardPasteboard.h"
#include "Platform/WaylandConnection.h"
#include "Platform/WaylandDataControl.h"
#include "Platform/WaylandPasteboard.h"
#include "WaylandTricklingOwner.h"
#include "X11TricklingOwner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

double milliseconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

QByteArray repeated(const QByteArray& part, int count)
{
    QByteArray out;
    out.reserve(part.size() * count);
    for (int i = 0; i < count; ++i)
        out += part;
    return out;
}

void reportRender(const char* label, const QByteArray& html)
{
    bool rendered = false;
    const double took = milliseconds([&] { rendered = HtmlReader::render(html).has_value(); });
    std::printf("%-52s %9.1f ms (%s, %lld bytes)\n", label, took, rendered ? "rendered" : "plain text kept",
                qlonglong(html.size()));
    std::fflush(stdout);
}

// The longest the GUI thread went without running a 5 ms timer during `window`.
double worstGuiStall(std::chrono::milliseconds window)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        worst = std::max(worst, clock.nsecsElapsed() - last);
        last = clock.nsecsElapsed();
    });
    ticks.start(5);
    QEventLoop loop;
    QTimer::singleShot(window, &loop, &QEventLoop::quit);
    loop.exec();
    return double(std::max(worst, clock.nsecsElapsed() - last)) / 1e6;
}

// The history watches while `Owner` takes the clipboard and hands `type` over a byte every 300 ms,
// for 12 s; the window outlasts the time a read of that type may take.
template<typename Owner>
void reportTricklingOwner(const char* label, const QByteArray& type, std::chrono::milliseconds window)
{
    ClipboardManager manager(nullptr, false);
    manager.startMonitoring();
    Owner owner(type, TricklePace { 1, std::chrono::milliseconds(300), 40 });
    if (!owner.isOwner()) {
        std::printf("  %-50s (the owner could not take the clipboard)\n", label);
        return;
    }
    const double stall = worstGuiStall(window);
    manager.finishPendingCaptures();
    std::printf("  %-50s %9.1f ms (%d of %d transfers read whole)\n", label, stall, owner.transfersEnded(), owner.transfersBegun());
    std::fflush(stdout);
}

void reportTricklingOwners()
{
    using namespace std::chrono_literals;
    std::printf("Clipboard owner sending a byte every 300 ms (worst GUI stall while the history watches):\n");
    std::printf("  %-50s %9.1f ms\n", "no owner, for comparison", worstGuiStall(4s));
    Platform::setWorkspace(std::make_unique<InMemoryWorkspace>());
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        Platform::setPasteboard(std::make_unique<QtClipboardPasteboard>());
        reportTricklingOwner<X11TricklingOwner>("X11, text", "UTF8_STRING", 4s);
        reportTricklingOwner<X11TricklingOwner>("X11, PNG image", "image/png", 8s);
        Platform::setPasteboard(nullptr);
    } else {
        std::printf("  X11: needs QT_QPA_PLATFORM=xcb and an X server\n");
    }
    const auto connection = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? nullptr : std::make_unique<WaylandConnection>();
    const auto control = connection && connection->isConnected() ? std::make_unique<WaylandDataControl>(*connection) : nullptr;
    if (control && control->isAvailable()) {
        Platform::setPasteboard(std::make_unique<WaylandPasteboard>(*control));
        reportTricklingOwner<WaylandTricklingOwner>("Wayland data control, text", "text/plain;charset=utf-8", 4s);
        reportTricklingOwner<WaylandTricklingOwner>("Wayland data control, PNG image", "image/png", 8s);
        Platform::setPasteboard(nullptr);
    } else {
        std::printf("  Wayland: needs a compositor with data control (scripts/with-sway)\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    AppSettingsStore::shared().setRichTextSupportEnabled(true);

    std::printf("HTML rendering (on a worker in the app):\n");
    reportRender("  40,000 empty comments between letters", "<p>" + repeated("<!---->x", 40000) + "</p>");
    reportRender("  40,000 nested <div>", repeated("<div>", 40000) + "deep" + repeated("</div>", 40000));
    const int depth = HtmlReader::maxNestingDepth;
    reportRender("  nesting at the depth limit (<div>)", repeated("<div>", depth) + "deep" + repeated("</div>", depth));
    reportRender("  nesting at the depth limit (<span>)", repeated("<span>", depth) + "deep" + repeated("</span>", depth));
    reportRender("  40,000 nested <p>", repeated("<p>", 40000) + "deep");
    reportRender("  40,000 nested <li>", repeated("<ul><li>", 40000) + "deep");
    const QByteArray paragraph = "<p>Some words <b>in bold</b> and a <a href=\"https://example.org/\">link</a>.</p>\n";
    reportRender("  paragraphs up to the size limit",
                 repeated(paragraph, int(HtmlReader::maxParsedCharacters / paragraph.size())));

    std::printf("History rows (GUI thread):\n");
    const QByteArray hostile = "<p>" + repeated("<!---->x", 40000) + "</p>";
    const ClipboardItem item(QString(40000, QLatin1Char('x')), ClipboardRichText::create(std::nullopt, std::nullopt, hostile));
    HistoryRichPreviews previews;
    const QUuid id = QUuid::createUuid();
    const double asked = milliseconds([&] { previews.preview(id, item); });
    std::printf("  %-50s %9.3f ms\n", "asking for the rich preview of a hostile entry", asked);
    QElapsedTimer ready;
    ready.start();
    while (!previews.preview(id, item) && ready.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::printf("  %-50s %9.1f ms (on the worker)\n", "until the preview is ready", double(ready.nsecsElapsed()) / 1e6);
    const double again = milliseconds([&] { previews.preview(id, item); });
    std::printf("  %-50s %9.3f ms\n", "asking again once it is ready", again);

    std::printf("Single-instance request (decoded on a worker in the app):\n");
    InstanceRequest request;
    for (int i = 0; i < 200000; ++i)
        request.urls << QStringLiteral("quorvel://show/%1").arg(i);
    const QByteArray encoded = request.encoded();
    std::optional<InstanceRequest> decoded;
    const double decoding = milliseconds([&] { decoded = InstanceRequest::decoded(encoded); });
    QByteArray answer;
    const double answering = milliseconds([&] {
        answer = InstanceRequest::answer(decoded, [](const InstanceRequest&) { return std::nullopt; });
    });
    std::printf("  %-50s %9.1f ms\n", "decoding 200,000 URLs", decoding);
    std::printf("  %-50s %9.3f ms (%s)\n", "answering it (GUI thread)", answering,
                qPrintable(InstanceRequest::decodedAnswerError(answer).value_or("accepted")));

    reportTricklingOwners();
    return 0;
}
