/*
 * Exercises HtmlReader from bytes to formatted text: recognising the encoding, decoding strictly,
 * cutting damaged clipboard data at its first marker, and refusing markup that is too deep, too
 * large or too crowded. read() is the direct path and yields nothing when it fails, while render()
 * also tries the repair, so the tests pick one or the other depending on which step they check.
 * Most data tests expect either the last line of the text or no result at all.
 */
#include "Text/HtmlReader.h"
#include "RichTextSamples.h"

#include <QFont>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

using Encoding = HtmlReader::Encoding;
// The encoding is a column type in a data table below, and QTest can only store and fetch types
// known to the meta-type system.
Q_DECLARE_METATYPE(Encoding)

namespace {

// Builds test bytes in a chosen encoding. Without bom nothing in the result announces the
// encoding, so the reader has to work it out from the bytes.
QByteArray encoded(const QString& text, QStringConverter::Encoding encoding, bool bom = false)
{
    QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

// Returns the format of the run that holds the first character of the first occurrence of part. In
// the sample, "bold" starts at index 6, so the run covering 6 is used. If part is missing, indexOf
// gives -1, no run matches and a default format comes back, which the bold and colour checks then
// reject.
QTextCharFormat formatOf(const AttributedString& text, const QString& part)
{
    const qsizetype at = text.string().indexOf(part);
    for (const auto& run : text.runs()) {
        if (at >= run.start && at < run.start + run.length)
            return run.format;
    }
    return {};
}

const QString sample = QStringLiteral("<p>Hello <b>bold</b>&nbsp;<span style=\"color:#ff0000\">r\u00e9d</span><br>next</p>"
                                      "<p style=\"font-size:20pt\">two</p>");

} // namespace

class tst_HtmlReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsTextAndFormatting()
    {
        const auto text = HtmlReader::render(sample.toUtf8());
        QVERIFY(text);
        QCOMPARE(text->string(), QStringLiteral("Hello bold\u00a0r\u00e9d\nnext\ntwo"));
        QVERIFY(AttributedString::isBold(formatOf(*text, "bold")));
        QCOMPARE(AttributedString::foreground(formatOf(*text, QStringLiteral("r\u00e9d"))), QColor(Qt::red));
        QCOMPARE(AttributedString::pointSize(formatOf(*text, "two")), 20.0);
    }

    void encodings_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("UTF-8") << sample.toUtf8();
        QTest::newRow("UTF-8 with BOM") << encoded(sample, QStringConverter::Utf8, true);
        QTest::newRow("UTF-16LE with BOM") << encoded(sample, QStringConverter::Utf16LE, true);
        QTest::newRow("UTF-16BE with BOM") << encoded(sample, QStringConverter::Utf16BE, true);
        QTest::newRow("UTF-16LE, no BOM") << encoded(sample, QStringConverter::Utf16LE);
        QTest::newRow("UTF-16BE, no BOM") << encoded(sample, QStringConverter::Utf16BE);
        QTest::newRow("meta charset") << QByteArray("<meta charset=\"windows-1252\">")
                + encoded(sample, QStringConverter::Latin1);
    }
    void encodings()
    {
        QFETCH(QByteArray, data);
        const auto text = HtmlReader::render(data);
        QVERIFY(text);
        QCOMPARE(text->string(), QStringLiteral("Hello bold\u00a0r\u00e9d\nnext\ntwo"));
    }

    void decodingRejectsWhatDoesNotDecode_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<Encoding>("encoding");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("invalid UTF-8") << QByteArray("<p>\xff\xfe\xc3</p>") << Encoding::utf8 << false;
        // These bytes are ASCII characters alternating with NULs, which is well-formed UTF-8.
        // Refusing them therefore takes more than a check for invalid sequences.
        QTest::newRow("UTF-16 as UTF-8") << encoded("<p>", QStringConverter::Utf16LE) << Encoding::utf8 << false;
        // Three bytes cannot be split into two-byte units.
        QTest::newRow("odd length UTF-16") << QByteArray("<p>") << Encoding::utf16 << false;
        QTest::newRow("UTF-16LE") << encoded("<p>", QStringConverter::Utf16LE) << Encoding::utf16LittleEndian << true;
        QTest::newRow("UTF-16BE") << encoded("<p>", QStringConverter::Utf16BE) << Encoding::utf16BigEndian << true;
    }
    void decodingRejectsWhatDoesNotDecode()
    {
        QFETCH(QByteArray, data);
        QFETCH(Encoding, encoding);
        QFETCH(bool, decodes);
        QCOMPARE(HtmlReader::decode(data, encoding).has_value(), decodes);
    }

    void repairCutsAtTheEarliestMarker_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("repaired");
        // The doctype comes before "<html>", so the cut has to keep it and drop only the header
        // lines.
        QTest::newRow("clipboard header") << QByteArray("Version:0.9\r\nStartHTML:0000000105\r\n<!DOCTYPE html><html><body>x")
                                          << "<!DOCTYPE html><html><body>x";
        // The body marker wins because it comes first, although "<html>" follows, and it is found
        // in capitals and returned unchanged.
        QTest::newRow("body before html") << QByteArray("junk <BODY>a<html>") << "<BODY>a<html>";
        // Four junk bytes keep the two-byte units aligned, so the markup after them still decodes
        // as UTF-16.
        QTest::newRow("UTF-16 capitals after junk")
            << QByteArray("\x01\x02\x03\x04", 4) + encoded("<HTML><BODY>Hi</BODY></HTML>", QStringConverter::Utf16LE)
            << "<HTML><BODY>Hi</BODY></HTML>";
        // A null string in this column stands for no repair at all, since a paragraph tag alone is
        // not a marker.
        QTest::newRow("no marker") << QByteArray("<p>only a paragraph</p>") << QString();
    }
    void repairCutsAtTheEarliestMarker()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, repaired);
        // The null string is turned into an empty optional here, so a repair that returned an
        // empty string would still count as a failure.
        QCOMPARE(HtmlReader::repairedHtml(data), repaired.isNull() ? std::nullopt : std::optional(repaired));
    }

    void renderFallsBackToTheRepair()
    {
        const QByteArray data = QByteArray("\x01\x02\x03\x04", 4)
            + encoded("<HTML><BODY>Hi <B>there</B></BODY></HTML>", QStringConverter::Utf16LE);
        // First shows that no direct read succeeds, neither with a detected encoding nor with any
        // listed one. The text that render() returns below can then only come from the repair.
        QVERIFY(!HtmlReader::read(data));
        for (const Encoding encoding : HtmlReader::encodings)
            QVERIFY(!HtmlReader::read(data, encoding));
        const auto text = HtmlReader::render(data);
        QVERIFY(text);
        QCOMPARE(text->string(), QStringLiteral("Hi there"));
        QVERIFY(AttributedString::isBold(formatOf(*text, "there")));
    }

    void nothingRendersGivesNone_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("no markup") << QByteArray("just words");
        QTest::newRow("no text") << QByteArray("<html><body></body></html>");
        QTest::newRow("empty") << QByteArray();
        // The length is given because the data contains a NUL, which would otherwise end it after
        // the first byte.
        QTest::newRow("garbage") << QByteArray("\xff\x00\xfe", 3);
    }
    void nothingRendersGivesNone()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!HtmlReader::render(data));
    }

    void neverLoadsResources()
    {
        QTemporaryDir dir;
        const QString css = dir.filePath("style.css");
        QFile file(css);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("span { color: #00ff00; font-weight: bold }");
        // The rule has to be on disk before Qt reads the style sheet, and closing the file flushes
        // it.
        file.close();
        const QString html = QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"></head>"
                                            "<body><span>x</span></body></html>")
                                 .arg(QUrl::fromLocalFile(css).toString());
        // Qt's own reader, left alone, reads the style sheet from the disk.
        QTextDocument plain;
        plain.setHtml(html);
        // This is the control: green here proves that the link and the file work, so the missing
        // colour below means the sheet was not loaded rather than not found.
        QCOMPARE(AttributedString::foreground(AttributedString::fromDocument(plain).runs().front().format),
            QColor(Qt::green));
        const auto text = HtmlReader::render(html.toUtf8());
        QVERIFY(text);
        QCOMPARE(text->string(), QStringLiteral("x"));
        QCOMPARE(AttributedString::foreground(text->runs().front().format), std::nullopt);
    }

    void hostileInputNeverCrashes()
    {
        // Nothing is asserted about the results; the test passes when all 3000 calls return. The
        // fixed seed makes a failing input appear again on the next run.
        QRandomGenerator random(7);
        const QList<QByteArray> seeds {
            sample.toUtf8(),
            encoded(sample, QStringConverter::Utf16LE, true),
            QByteArray("Version:0.9\r\nStartHTML:1\r\n<html><body><table><tr><td>a</td><td><b>b</b></td></tr></table>"
                       "<ul><li>one</li></ul><img src=\"file:///etc/hostname\"><a href=\"x\">l</a></body></html>"),
            QByteArray("<pre>a\tb</pre><h1>T</h1><font size=\"7\" color=\"blue\">f</font><s>s</s><u>u</u>"),
        };
        for (int i = 0; i < 3000; ++i)
            HtmlReader::render(RichTextSamples::mutated(seeds[random.bounded(int(seeds.size()))], random));
    }

    // What a web page's copy handler can put on the clipboard to stall Qt's parser: deeper, larger
    // or more crowded HTML than it reads in reasonable time does not render (the entry keeps its
    // plain text); as deep and as crowded as allowed still does.
    void boundsOfWhatQtParses_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("text");
        // Puts the word "deep" inside depth copies of an element. An empty close leaves all of
        // them open, which must count as nesting just the same.
        const auto nested = [](const QByteArray& open, const QByteArray& close, int depth) {
            return open.repeated(depth) + "deep" + close.repeated(depth);
        };
        const int limit = HtmlReader::maxNestingDepth;
        QTest::newRow("div at the limit") << nested("<div>", "</div>", limit) << "deep";
        QTest::newRow("div past the limit") << nested("<div>", "</div>", limit + 1) << "";
        QTest::newRow("40,000 div") << nested("<div>", "</div>", 40000) << "";
        QTest::newRow("unclosed inline") << nested("<b><i>", "", 20000) << "";
        QTest::newRow("mixed case, attributes") << nested("<DIV class=\"a\">", "</Div>", limit + 1) << "";
        // br and img have no end tag, so a run of more than the limit must not add up to depth.
        // The second paragraph puts "deep" on the last line, where the check looks for it.
        QTest::newRow("empty elements do not nest") << "<p>" + QByteArray("<br><img src=\"x\">").repeated(limit + 1) + "</p><p>deep</p>"
                                                  << "deep";
        // Each new paragraph start closes the one before it, so 2000 unclosed tags remain siblings
        // and do not count as 2000 levels.
        QTest::newRow("siblings the next one closes") << QByteArray("<p>a").repeated(2000) + "<p>deep" << "deep";
        QTest::newRow("closed siblings") << QByteArray("<div>a</div>").repeated(2000) + "<div>deep</div>" << "deep";
        // The comments between the tags must not hide the nesting from the depth count.
        QTest::newRow("divs between comments") << "<p>" + QByteArray("<!----><div>").repeated(limit + 1) + "deep</p>" << "";
        // The text alone fills the allowance, and the seven characters of the two tags push it
        // over.
        QTest::newRow("larger than Qt reads") << "<p>" + QByteArray(HtmlReader::maxParsedCharacters, 'x') + "</p>" << "";

        const int elements = int(HtmlReader::maxElements);
        // The last paragraph is an element too, so elements - 1 bold ones reach the limit exactly
        // and one more in the next row passes it.
        QTest::newRow("elements at the limit") << QByteArray("<b>x</b>").repeated(elements - 1) + "<p>deep</p>" << "deep";
        QTest::newRow("elements past the limit") << QByteArray("<b>x</b>").repeated(elements) + "<p>deep</p>" << "";
        const int costly = int(HtmlReader::maxCostlyElements);
        // The list and the paragraph are not charged to the costly limit, so the full number of
        // items still renders.
        QTest::newRow("list items at the limit") << "<ol>" + QByteArray("<li>x").repeated(costly) + "</ol><p>deep</p>" << "deep";
        QTest::newRow("list items past the limit") << "<ol>" + QByteArray("<LI>x").repeated(costly + 1) + "</ol><p>deep</p>" << "";
        QTest::newRow("20,000 list items in one list") << "<ol>" + QByteArray("<li>x").repeated(20000) + "</ol>" << "";
        // Images fall under the same limit as list items, and one too many refuses the whole text
        // rather than dropping the image.
        QTest::newRow("images past the limit") << "<p>" + QByteArray("<img src=\"a\">").repeated(costly + 1) + "deep</p>" << "";
        const int sheets = int(HtmlReader::maxStyleSheets);
        QTest::newRow("style sheets at the limit") << QByteArray("<style>p{}</style>").repeated(sheets) + "<p>deep</p>" << "deep";
        QTest::newRow("style sheets past the limit") << QByteArray("<style>p{}</style>").repeated(sheets + 1) + "<p>deep</p>" << "";
        QTest::newRow("20,000 empty style sheets") << QByteArray("<style></style>x").repeated(20000) << "";
    }
    void boundsOfWhatQtParses()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, text);
        // read() with a fixed encoding bypasses the repair in render(), so a refusal shows up
        // directly as no result.
        const auto rendered = HtmlReader::read(html, Encoding::utf8);
        // An empty expectation means the input must be refused. Otherwise only the last line is
        // compared, so "a" lines from earlier siblings do not matter, and a missing result
        // compares as an empty string instead of being dereferenced.
        if (text.isEmpty())
            QVERIFY(!rendered);
        else
            QCOMPARE(rendered ? rendered->string().section(QLatin1Char('\n'), -1) : QString(), text);
    }

    // Comments between every two letters, as a copy handler can write them: each one goes, and
    // the letters stay together.
    void manyCommentsReadAsTheirText()
    {
        const auto text = HtmlReader::render("<p>" + QByteArray("<!---->x").repeated(40000) + "</p>");
        QVERIFY(text);
        // The result must have exactly 40000 letters, with no space or break where a comment
        // stood.
        QCOMPARE(text->string(), QString(40000, QLatin1Char('x')));
    }
};

QTEST_MAIN(tst_HtmlReader)
#include "tst_HtmlReader.moc"
