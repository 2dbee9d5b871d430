/*
 * Puts RtfReader to the test with sample files from editors, with RtfWriter's output, with
 * hand-made damaged input and with randomly mutated bytes. A slot ending in _data fills a table,
 * and the slot of the same name without that ending runs once per row. The sample tests check the
 * plain text and then the character formats, which formatAt looks up in the runs. The random tests
 * have fixed seeds, so a failing input comes up again on the next run. The last test unpacks a
 * container with FlatRtfd before reading the RTF found in it.
 */
#include "Text/FlatRtfd.h"
#include "Text/RtfReader.h"
#include "Text/RtfWriter.h"
#include "RichTextSamples.h"

#include <QTest>

using namespace RichTextSamples;
using Style = RichTextSamples::Style;
// The test tables store their cells by meta type, so addColumn<Style> and QFETCH need this. The
// macro specializes a Qt template and has to stand outside the namespaces.
Q_DECLARE_METATYPE(Style)

namespace {

// Runs are half-open: one with start 6 and length 4 covers 6 to 9, and 10 belongs to its
// successor. A position outside the runs gives a default-constructed format.
QTextCharFormat formatAt(const AttributedString& text, qsizetype position)
{
    for (const auto& run : text.runs()) {
        if (position >= run.start && position < run.start + run.length)
            return run.format;
    }
    return {};
}

} // namespace

class tst_RtfReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void editorSamplesGiveTheirText_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("expected");
        QTest::newRow("LibreOffice") << "libreoffice.rtf"
                                     << QStringLiteral("Plain bold and red italic\nunder\tgone caf\u00e9  \u20ac big\n");
        QTest::newRow("Word") << "word.rtf"
                              << QStringLiteral("Heading\nSee link and \u041f\u0440\u0438\u5408\U0001F600\n");
        // The expected text holds both a newline and U+2028, so a reader that made one out of the
        // two would fail here.
        QTest::newRow("TextEdit") << "textedit.rtf"
                                  << QStringLiteral("Hello world,\nred \u201cquoted\u201d {text}\u2028next");
        QTest::newRow("WordPad") << "wordpad.rtf" << QStringLiteral("Line one\nBold and italic\n");
        QTest::newRow("Shift-JIS code page") << "shiftjis.rtf" << QStringLiteral("\u65e5\u672c ok");
    }
    void editorSamplesGiveTheirText()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, expected);
        const auto text = RtfReader::read(RichTextSamples::fixture(fixture));
        // Stops the row on an unreadable sample, as the next line dereferences the result.
        QVERIFY(text);
        QCOMPARE(text->string(), expected);
    }

    // The values of a Style go by position: family, size, bold, italic, underline, strike-out,
    // text colour, highlight. Those left out take the defaults of Style.
    void editorSamplesKeepTheirFormatting_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("part");
        QTest::addColumn<Style>("style");
        const QString serif = QStringLiteral("Liberation Serif");
        QTest::newRow("default font") << "libreoffice.rtf" << "Plain" << Style { serif };
        QTest::newRow("bold") << "libreoffice.rtf" << "bold" << Style { serif, 12, true };
        QTest::newRow("italic, colour") << "libreoffice.rtf" << "red italic"
                                        << Style { serif, 12, false, true, false, false, Qt::red };
        QTest::newRow("underline with colour") << "libreoffice.rtf" << "under"
                                               << Style { serif, 12, false, false, true };
        QTest::newRow("strike, highlight") << "libreoffice.rtf" << "gone"
                                           << Style { serif, 12, false, false, false, true, {}, Qt::yellow };
        QTest::newRow("font and size") << "libreoffice.rtf" << "big" << Style { "Arial", 20 };
        QTest::newRow("Word heading") << "word.rtf" << "Heading" << Style { "Calibri", 14, true };
        QTest::newRow("field result") << "word.rtf" << "link"
                                      << Style { "Calibri", 11, false, false, true, false, Qt::blue };
        QTest::newRow("font code page") << "word.rtf" << QStringLiteral("\u041f\u0440\u0438")
                                        << Style { "Times New Roman Cyr", 11 };
        QTest::newRow("astral character") << "word.rtf" << QStringLiteral("\U0001F600")
                                          << Style { "Calibri", 11, false, false, false, false, {}, Qt::red };
        // The bold face stays in the family name and the weight is expected as well.
        QTest::newRow("Cocoa bold") << "textedit.rtf" << "world" << Style { "Helvetica-Bold", 12, true };
        QTest::newRow("Cocoa colour") << "textedit.rtf" << "red"
                                      << Style { "Helvetica", 12, false, false, false, false, QColor(251, 2, 7) };
        QTest::newRow("toggled off") << "wordpad.rtf" << "and" << Style { "Calibri", 11 };
        QTest::newRow("toggled on") << "wordpad.rtf" << "italic" << Style { "Calibri", 11, false, true };
    }
    void editorSamplesKeepTheirFormatting()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, part);
        QFETCH(Style, style);
        const auto text = RtfReader::read(RichTextSamples::fixture(fixture));
        QVERIFY(text);
        // The first occurrence is checked, so a part must not turn up earlier in its sample with
        // another format.
        const qsizetype at = text->string().indexOf(part);
        QVERIFY(at >= 0);
        const QTextCharFormat expected = format(style);
        QCOMPARE(formatAt(*text, at), expected);
        // The last character is checked too, which catches a format that ends early: "bold" in the
        // LibreOffice sample spans 6 to 9. For the astral row this is the low surrogate of the
        // pair.
        QCOMPARE(formatAt(*text, at + part.size() - 1), expected);
    }

    void writtenTextReadsBackWithEveryAttribute()
    {
        QRandomGenerator random(4711);
        for (int i = 0; i < 2000; ++i) {
            const AttributedString text = randomText(random);
            const QByteArray rtf = RtfWriter::write(text);
            const auto back = RtfReader::read(rtf);
            QVERIFY2(back, rtf.constData());
            // The strings are compared first because QCOMPARE prints both, while a mismatch in the
            // whole can show just the RTF.
            QCOMPARE(back->string(), text.string());
            QVERIFY2(*back == text, rtf.constData());
        }
    }

    void writerEmitsTheTablesEditorsExpect()
    {
        AttributedString text(QStringLiteral("a\u00e9"),
            format({ "Noto Sans", 13.5, true, false, false, false, QColor(1, 2, 3), QColor(4, 5, 6) }));
        text.append(QStringLiteral("\nb"), format({ "Noto Sans", 12 }));
        const QByteArray rtf = RtfWriter::write(text);
        QVERIFY(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0"));
        // Both runs use the same family, and the closing braces right after the first entry prove
        // that it is listed once.
        QVERIFY(rtf.contains("{\\fonttbl{\\f0\\fnil\\fcharset0 Noto Sans;}}"));
        QVERIFY(rtf.contains("{\\colortbl;\\red1\\green2\\blue3;\\red4\\green5\\blue6;}"));
        // Sizes are in half points, so 13.5 becomes fs27. Colours count from 1 because the table
        // opens with an empty entry. U+00E9 is 233, followed by a question mark for readers
        // without Unicode.
        QVERIFY(rtf.contains("\\f0\\fs27\\b\\cf1\\cb2\\chcbpat2 a\\u233?"));
        QVERIFY(rtf.contains("\\par\n"));
        QVERIFY(rtf.trimmed().endsWith('}'));
    }

    void badInputNeverFails_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not RTF") << QByteArray("hello {\\rtf1 x}") << false << QString();
        QTest::newRow("empty") << QByteArray() << false << QString();
        QTest::newRow("truncated") << QByteArray("{\\rtf1\\ansi{\\b bold") << true << "bold";
        QTest::newRow("cut inside a control word") << QByteArray("{\\rtf1 ab\\pa") << true << "ab";
        QTest::newRow("cut inside hex") << QByteArray("{\\rtf1 ab\\'e") << true << "ab";
        // The broken escape is dropped and its two characters stay as text.
        QTest::newRow("bad hex") << QByteArray("{\\rtf1 a\\'zzb}") << true << "azzb";
        // The first closing brace ends the document, so the b after it is not read.
        QTest::newRow("extra closing braces") << QByteArray("{\\rtf1 a}}}b{") << true << "a";
        // An unknown word loses its name but its group keeps the text "bar"; a group marked with
        // \* is skipped along with the group inside it.
        QTest::newRow("unknown words and groups") << QByteArray("{\\rtf1 {\\foo bar}\\zork9 a{\\*\\x {y}}b}") << true
                                                  << "barab";
        QTest::newRow("huge parameters") << QByteArray("{\\rtf1\\fs99999999999999\\cf-99999999999 a\\u99999999999?b}")
                                         << true << "ab";
        QTest::newRow("bin past the end") << QByteArray("{\\rtf1 a\\bin999999999 xyz}") << true << "a";
        // Five fallback characters are due after the é, but the skip ends with the group and the x
        // survives.
        QTest::newRow("unicode skip past group end") << QByteArray("{\\rtf1\\uc5 {\\u233}x}") << true
                                                     << QStringLiteral("\u00e9x");
        // Parameters are signed 16-bit values: -10179 + 65536 is 55357, or 0xd83d.
        QTest::newRow("lone surrogate") << QByteArray("{\\rtf1 \\u-10179?}") << true << QString(QChar(0xd83d));
        QTest::newRow("deep nesting") << QByteArray(100000, '{').prepend("{\\rtf1 ") << false << QString();
        // The header's brace and maxGroupDepth - 1 more make exactly maxGroupDepth open groups,
        // which must still be read.
        QTest::newRow("nesting at the limit")
            << QByteArray("{\\rtf1 ") + QByteArray(RtfReader::maxGroupDepth - 1, '{') + "x" << true << "x";
    }
    void badInputNeverFails()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, readable);
        QFETCH(QString, expected);
        const auto text = RtfReader::read(data);
        QCOMPARE(bool(text), readable);
        if (text)
            QCOMPARE(text->string(), expected);
    }

    void mutatedInputNeverCrashes()
    {
        QRandomGenerator random(99);
        QList<QByteArray> seeds;
        for (const char* name : { "libreoffice.rtf", "word.rtf", "textedit.rtf", "wordpad.rtf", "shiftjis.rtf" })
            seeds << RichTextSamples::fixture(QString::fromLatin1(name));
        for (int i = 0; i < 20; ++i)
            seeds << RtfWriter::write(randomText(random));
        int read = 0;
        for (int i = 0; i < 4000; ++i) {
            const QByteArray input = mutated(seeds[random.bounded(int(seeds.size()))], random);
            if (const auto text = RtfReader::read(input)) {
                ++read;
                // A character of text costs at least one byte of input, so longer text would mean
                // that something was read twice.
                QVERIFY(text->length() <= input.size());
                // Whatever was read can be written and read again.
                QVERIFY(RtfReader::read(RtfWriter::write(*text)));
            }
        }
        // Keeps the loop from passing emptily: more than a quarter of the 4000 mutations must
        // still be readable.
        QVERIFY(read > 1000);
    }

    void flatRtfdGivesItsRtfOnly()
    {
        const QByteArray rtf = "{\\rtf1 Hi {\\b there}}";
        QByteArray archive = "rtfd";
        archive += QByteArray::fromHex("0300000002000000");
        archive += "\x07\0\0\0TXT.rtf" + QByteArray("\x08\0\0\0\x89PNG\r\n\x1a\n", 12) + rtf;
        const auto unpacked = FlatRtfd::rtfData(archive);
        QVERIFY(unpacked);
        QCOMPARE(RtfReader::read(*unpacked)->string(), QStringLiteral("Hi there"));
        // Bare RTF is no container, and neither is data that merely begins with its first four
        // letters.
        QCOMPARE(FlatRtfd::rtfData(rtf), std::nullopt);
        QCOMPARE(FlatRtfd::rtfData("rtfd no text here"), std::nullopt);
    }
};

QTEST_MAIN(tst_RtfReader)
#include "tst_RtfReader.moc"
