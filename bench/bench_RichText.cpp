// Times the rich-text paths that run on the main thread when something is copied: RTF writing and
// reading, HTML import, and reading a pasteboard with RTF and HTML flavours (which renders and
// re-encodes the RTF), for a typical copy and a large one.
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardRichText.h"
#include "Text/HtmlReader.h"
#include "InMemoryPasteboard.h"
#include "InMemoryUserDefaults.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"
#include "Text/RtfReader.h"
#include "Text/RtfWriter.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <cstdio>
#include <functional>

namespace {

// Paragraphs of mixed text: plain, bold, coloured and non-Latin runs.
AttributedString document(int paragraphs)
{
    QTextCharFormat plain;
    plain.setFontFamilies(QStringList { "Noto Sans" });
    plain.setFontPointSize(12);
    // Copies of the plain format, so the runs share font and size and differ only in weight or
    // colours.
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat red = plain;
    red.setForeground(QColor(200, 30, 30));
    red.setBackground(QColor(250, 250, 200));
    AttributedString text;
    for (int i = 0; i < paragraphs; ++i) {
        text.append(QStringLiteral("Paragraph %1 of the copied text with ").arg(i), plain);
        text.append(QStringLiteral("bold words"), bold);
        text.append(QStringLiteral(", a caf\u00e9 \u20ac and "), plain);
        // The emoji lies outside the 16-bit range and takes two UTF-16 units, so this run holds 3
        // + 1 + 2 = 6.
        text.append(QStringLiteral("\u65e5\u672c\u8a9e \U0001F600"), red);
        text.append(QStringLiteral(" at its end.\n"), plain);
    }
    return text;
}

// Mean wall time of one call over five in a row. The first call counts too, so anything it sets up
// once adds a fifth of its cost.
double milliseconds(const std::function<void()>& work)
{
    constexpr int rounds = 5;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < rounds; ++round)
        work();
    // Nanoseconds to milliseconds: 12,000,000 ns over 5 rounds is 2,400,000 ns a call, 2.4 ms.
    return timer.nsecsElapsed() / rounds / 1e6;
}

void measure(const char* label, int paragraphs)
{
    // The inputs are built once, outside the timed calls, which take them by reference.
    const AttributedString text = document(paragraphs);
    const QByteArray rtf = RtfWriter::write(text);
    const QByteArray html = text.htmlData();
    InMemoryPasteboard pasteboard;
    PasteboardItem item;
    item.setString(PasteboardType::string, text.string());
    item.setData(PasteboardType::rtf, rtf);
    item.setData(PasteboardType::html, html);
    pasteboard.writeItem(item);
    // The timings run while the arguments are evaluated, in an order C++ leaves open, so none may
    // rely on another having run.
    std::printf("%-7s %8lld chars  rtf %8lld B  html %8lld B | write rtf %8.1f ms  read rtf %8.1f ms  "
                "read html %8.1f ms  pasteboard capture %8.1f ms\n",
        label, static_cast<long long>(text.length()), static_cast<long long>(rtf.size()),
        static_cast<long long>(html.size()), milliseconds([&] { RtfWriter::write(text); }),
        milliseconds([&] { RtfReader::read(rtf); }), milliseconds([&] { HtmlReader::render(html); }),
        milliseconds([&] { ClipboardRichText::create(pasteboard); }));
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's font handling needs the application object, so it comes before any text is measured.
    QGuiApplication app(argc, argv);
    Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
    AppSettingsStore::shared().setRichTextSupportEnabled(true);
    // A paragraph with a one-digit number has 36 + 10 + 15 + 6 + 13 = 80 UTF-16 units, so this
    // text has 800.
    measure("typical", 10);
    measure("page", 100);
    measure("large", 10000);
    return 0;
}
