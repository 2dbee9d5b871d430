/*
 * Checks that AttributedString keeps its text and its runs consistent through document conversion,
 * slicing, appending, HTML export and format changes. Expected formats come from
 * RichTextSamples::format(), so comparing them also compares which properties are set. The round
 * trips go through a QTextDocument or through HtmlReader, and the random one uses a fixed seed so
 * that it repeats exactly.
 */
#include "Text/AttributedString.h"
#include "Text/HtmlReader.h"
#include "RichTextSamples.h"

#include <QTest>
#include <QTextDocument>

using RichTextSamples::format;

class tst_AttributedString : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void documentsFlattenToTextWithLineBreaks()
    {
        QTextDocument document;
        document.setHtml("<p>a&nbsp;<b>b</b><br>c</p><table><tr><td>x</td><td>y</td></tr></table><p>z</p>");
        const AttributedString text = AttributedString::fromDocument(document);
        QCOMPARE(text.string(), QStringLiteral("a\u00a0b\nc\nx\ny\n\nz"));
        // characterCount() also counts the separator that ends the last block, which the flattened
        // text leaves out.
        QCOMPARE(text.length(), document.characterCount() - 1);
        const auto runs = text.runs();
        QCOMPARE(runs.front().start, 0);
        // The first run starts at 0 and the last one ends at the length, so the runs span the text
        // from end to end.
        QCOMPARE(runs.back().start + runs.back().length, text.length());
        const qsizetype bold = text.string().indexOf(u'b');
        // The bold letter sits at index 2, after "a" and the no-break space, and a run must start
        // exactly there and cover one character.
        const auto boldRun = std::find_if(runs.begin(), runs.end(), [&](const auto& run) { return run.start == bold; });
        QVERIFY(boldRun != runs.end());
        QCOMPARE(boldRun->length, 1);
        QVERIFY(AttributedString::isBold(boldRun->format));
    }

    void substringKeepsFormatsAndClamps()
    {
        AttributedString text(QStringLiteral("abc"), format({ "A", 10 }));
        text.append(QStringLiteral("def"), format({ "B", 20 }));
        const AttributedString middle = text.substring(2, 2);
        QCOMPARE(middle.string(), QStringLiteral("cd"));
        // The slice "cd" crosses the border at index 3, so it keeps one run from each side.
        QCOMPARE(middle.runs().size(), size_t(2));
        QCOMPARE(middle.runs()[1].format, format({ "B", 20 }));
        QCOMPARE(text.substring(4, 100).string(), QStringLiteral("ef"));
        // A negative start moves to 0 while the length stays 2, giving "ab". The length is not
        // shortened by the part that lay before the text.
        QCOMPARE(text.substring(-3, 2).string(), QStringLiteral("ab"));
        QVERIFY(text.substring(6, 1).isEmpty());
    }

    void appendMergesEqualFormats()
    {
        AttributedString text(QStringLiteral("a"), format({ "A", 10 }));
        text.append(AttributedString(QStringLiteral("b"), format({ "A", 10 })));
        // Appending without a format must not take over the previous one, so "c" gets its own run
        // while "a" and "b" share a run of length 2.
        text.append(QStringLiteral("c"));
        QCOMPARE(text.runs().size(), size_t(2));
        QCOMPARE(text.runs()[0].length, 2);
        AttributedString expected(QStringLiteral("ab"), format({ "A", 10 }));
        expected.append(QStringLiteral("c"));
        QVERIFY(text == expected);
    }

    void documentRoundTripKeepsTextAndFormats()
    {
        QRandomGenerator random(5);
        for (int i = 0; i < 200; ++i) {
            const AttributedString text = RichTextSamples::randomText(random);
            const AttributedString back = AttributedString::fromDocument(*text.toDocument());
            // A document holds its line breaks as blocks or separators, so a carriage return and
            // U+2028 both come back as a newline. Only the strings are compared for random texts;
            // the fixed text below also compares formats.
            QCOMPARE(back.string(), QString(text.string()).replace(u'\r', u'\n').replace(QChar::LineSeparator, u'\n'));
        }
        AttributedString text(QStringLiteral("one\ntwo"), format({ "Noto Sans", 15, true }));
        QVERIFY(AttributedString::fromDocument(*text.toDocument()) == text);
    }

    void htmlDataReadsBack()
    {
        AttributedString text(QStringLiteral("plain "));
        // The characters "<b&>" would read back as markup if the export did not escape them, and
        // the newline has to survive as a line break.
        text.append(QStringLiteral("<b&>\n\u00e9"), format({ "Noto Sans", 15, true, true, true, true, Qt::red }));
        const auto back = HtmlReader::render(text.htmlData());
        QVERIFY(back);
        QCOMPARE(back->string(), text.string());
        // The styled part was appended last, so the last run carries its format.
        const QTextCharFormat styled = back->runs().back().format;
        QVERIFY(AttributedString::isBold(styled));
        QVERIFY(styled.fontItalic());
        QVERIFY(styled.fontUnderline());
        QVERIFY(styled.fontStrikeOut());
        QCOMPARE(AttributedString::foreground(styled), QColor(Qt::red));
        QCOMPARE(AttributedString::pointSize(styled), 15.0);
    }

    void withFormatsTransformsEveryRun()
    {
        AttributedString text(QStringLiteral("ab"), format({ "A", 10 }));
        text.append(QStringLiteral("cd"), format({ "B", 30 }));
        // The callback receives its own copy of the format and must return it, because
        // setPointSize() changes its argument in place.
        const AttributedString sized = text.withFormats([](QTextCharFormat f) {
            AttributedString::setPointSize(f, 12);
            return f;
        });
        QCOMPARE(sized.string(), text.string());
        for (const auto& run : sized.runs())
            QCOMPARE(AttributedString::pointSize(run.format), 12.0);
    }

    void pixelSizesCountAsPoints()
    {
        QTextCharFormat f;
        f.setProperty(QTextFormat::FontPixelSize, 18);
        QCOMPARE(AttributedString::pointSize(f), 18.0);
        AttributedString::setPointSize(f, 9);
        QCOMPARE(AttributedString::pointSize(f), 9.0);
        // Setting a point size has to remove the pixel size, or the format would carry two
        // competing sizes.
        QVERIFY(!f.hasProperty(QTextFormat::FontPixelSize));
        QCOMPARE(AttributedString::pointSize(QTextCharFormat()), std::nullopt);
    }
};

QTEST_MAIN(tst_AttributedString)
#include "tst_AttributedString.moc"
