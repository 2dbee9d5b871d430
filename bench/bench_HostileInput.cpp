// How long outside input that another program chose can hold the GUI thread, and how long its
// rendering takes on a worker: HTML built to be slow (empty comments, deep nesting, the largest
// HTML that still renders), a history row of such an entry painted on the GUI thread, and a
// single-instance request of 200,000 URLs. Run by hand, e.g.
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_HostileInput
#include "App/InstanceRequest.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardItem.h"
#include "Model/ClipboardRichText.h"
#include "Text/HtmlReader.h"
#include "Views/Main/HistoryRichPreviews.h"
#include "Views/Main/HistoryRowPresentation.h"
#include "InMemoryUserDefaults.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QElapsedTimer>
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
    return 0;
}
