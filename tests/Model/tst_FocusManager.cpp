/*
 * Checks what is recorded about the place a copy came from. Each test puts an in-memory workspace
 * into Platform, fills an in-memory pasteboard and asks the shared FocusManager for a context,
 * which joins the front application with the addresses, file and types found on the pasteboard.
 * The workspace has to be installed before makeSourceContext() is called, since it is not passed
 * in but reached through Platform.
 */
#include "Model/FocusManager.h"
#include "InMemoryPasteboard.h"
#include "InMemoryWorkspace.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"

#include <QStringEncoder>
#include <QTest>

namespace {

// Puts a fresh workspace in place, so that no front application is left from an earlier test. The
// reference is taken before the move, which leaves the local pointer null. Platform owns the
// object, so the reference is good only until the next workspace is set.
InMemoryWorkspace& installWorkspace()
{
    auto workspace = std::make_unique<InMemoryWorkspace>();
    InMemoryWorkspace& result = *workspace;
    Platform::setWorkspace(std::move(workspace));
    return result;
}

} // namespace

class tst_FocusManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sourceAddress_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("page");
        QTest::addColumn<std::optional<QString>>("expected");
        const QByteArray header = "Version:0.9\r\nStartHTML:71\r\nSourceURL:  https://example.org/a?b=1 \r\n<html>x</html>";
        QTest::newRow("html header") << header << "" << "" << std::optional<QString>("https://example.org/a?b=1");
        // The prefix matches in any case, and the address is the first line after it that is not
        // blank. U+2028, the Unicode line separator, is skipped along with the newlines.
        QTest::newRow("header in any case, blank lines skipped") << QByteArray("<p>x</p>sourceurl:\n\n\u2028https://example.org/c\nmore")
                                                                 << "" << "" << std::optional<QString>("https://example.org/c");
        QTest::newRow("header at the end") << QByteArray("<p>x</p>SourceURL:https://example.org/end") << "" << ""
                                          << std::optional<QString>("https://example.org/end");
        // The html is left empty here because sourceAddress() builds it when it meets this row's
        // name; the two spellings have to stay the same.
        QTest::newRow("utf-16 html") << QByteArray() << "" << "" << std::optional<QString>("https://example.org/utf16");
        // The link's data holds the address on its first line and the title on the second, so only
        // the part before the newline is expected.
        QTest::newRow("link wins over the header") << header << "https://example.org/link\nTitle" << ""
                                                   << std::optional<QString>("https://example.org/link");
        QTest::newRow("page of a firefox copy") << QByteArray("<b>x</b>") << "" << "https://example.org/page"
                                                << std::optional<QString>("https://example.org/page");
        QTest::newRow("not a url") << QByteArray("SourceURL: not a url") << "just words" << ""
                                   << std::optional<QString>();
        // "é" is two bytes: the scanned part would end between them.
        QTest::newRow("utf-8 sequence across the scanned part's end")
            << QByteArray("SourceURL:https://example.org/cut\n") + QByteArray(120000 - 35, ' ') + "\xc3\xa9" << "" << ""
            << std::optional<QString>("https://example.org/cut");
        // The scanned part is 120000 bytes, and here the header starts at offset 120000, just past
        // it. In the row above, 34 bytes of header line and 119965 spaces put the two-byte letter
        // at offsets 119999 and 120000, one on each side of the limit.
        QTest::newRow("header beyond the scanned part") << QByteArray(120000, ' ') + "SourceURL:https://example.org/far" << "" << ""
                                                        << std::optional<QString>();
    }
    void sourceAddress()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, link);
        QFETCH(QString, page);
        QFETCH(std::optional<QString>, expected);
        // The tag is a plain char pointer; wrapped in a QByteArray, it is compared by its text and
        // not by its address.
        if (QByteArray(QTest::currentDataTag()) == "utf-16 html")
            html = QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)(QString("<i>x</i>SourceURL:https://example.org/utf16\r\n"));
        InMemoryPasteboard pasteboard;
        PasteboardItem item;
        item.setString(PasteboardType::string, "x");
        if (!html.isEmpty())
            item.setData(PasteboardType::html, html);
        if (!link.isEmpty())
            item.setString("text/x-moz-url", link);
        if (!page.isEmpty())
            item.setString("text/x-moz-url-priv", page);
        pasteboard.writeItem(item);
        // No front application is set, so the context comes from the pasteboard alone.
        installWorkspace();
        const auto context = FocusManager::shared().makeSourceContext(pasteboard);
        QVERIFY(context);
        QCOMPARE(context->sourceURLString, expected);
    }

    // The application's name is trimmed, and the file URL becomes a local path with %20 decoded to
    // a space. The item is given 21 types, the file URL and 20 numbered ones, of which the context
    // keeps 16 with the file URL's type still first.
    void frontApplicationFileAndTypes()
    {
        InMemoryWorkspace& workspace = installWorkspace();
        workspace.frontmost = RunningApplication { "  Files ", "org.example.Files", "/usr/share/applications/org.example.Files.desktop", 12 };
        InMemoryPasteboard pasteboard;
        PasteboardItem item;
        item.setString(PasteboardType::fileURL, "file:///home/u/Report%202026.pdf");
        for (int i = 0; i < 20; ++i)
            item.setData(QString("application/x-type-%1").arg(i), "x");
        pasteboard.writeItem(item);

        const auto context = FocusManager::shared().makeSourceContext(pasteboard);
        QVERIFY(context);
        QCOMPARE(context->appName, std::optional<QString>("Files"));
        QCOMPARE(context->bundleIdentifier, std::optional<QString>("org.example.Files"));
        QCOMPARE(context->bundlePath, std::optional<QString>("/usr/share/applications/org.example.Files.desktop"));
        QCOMPARE(context->document, std::optional<QString>("/home/u/Report 2026.pdf"));
        QCOMPARE(context->windowTitle, std::nullopt);
        QCOMPARE(context->pasteboardTypes.size(), 16);
        QCOMPARE(context->pasteboardTypes.first(), QString("text/uri-list"));
    }

    // With no front application and an empty pasteboard the result is nullopt, not a context whose
    // fields are all empty.
    void nothingKnownGivesNoContext()
    {
        installWorkspace();
        InMemoryPasteboard pasteboard;
        QCOMPARE(FocusManager::shared().makeSourceContext(pasteboard), std::nullopt);
    }
};

QTEST_MAIN(tst_FocusManager)
#include "tst_FocusManager.moc"
