/*
 * Compares what RtfReader and HtmlReader make of office documents with the plain text and formats
 * expected of them, then writes the result back through RtfWriter. Each fixture document exists in
 * four forms, RTF and HTML, both as a clipboard copy and as a whole file, and the data functions
 * build their rows from that list. Helpers choose the reader from the file name and find the
 * matching plain text. Short handwritten RTF and HTML inputs cover single control words and tags.
 */
#include "Text/HtmlReader.h"
#include "Text/RtfReader.h"
#include "Text/RtfWriter.h"
#include "RichTextSamples.h"

#include <QTest>

// Rich text as LibreOffice Writer writes it (its RTF and HTML converters) and puts it on the
// clipboard; the fixtures come from scripts/regenerate-office-fixtures.
namespace {

// The ending alone picks the reader, so "table.clip.rtf" and "table.rtf" both go to RtfReader and
// the other names go to HtmlReader.
std::optional<AttributedString> readFixture(const QString& name)
{
    const QByteArray data = RichTextSamples::fixture(QStringLiteral("office/") + name);
    return name.endsWith(QStringLiteral(".rtf")) ? RtfReader::read(data) : HtmlReader::render(data);
}

// LibreOffice's own plain text of the same copy or document, without its byte-order mark.
QString officeText(const QString& name)
{
    // A clipboard copy has its own plain text, shared by its RTF and HTML forms: "table.clip.html"
    // leads to "table.clip.txt", while "table.html" leads to "table.txt".
    const QString source = name.contains(QStringLiteral(".clip.")) ? name.section(u'.', 0, 1) : name.section(u'.', 0, 0);
    QString text = QString::fromUtf8(RichTextSamples::fixture(QStringLiteral("office/") + source + QStringLiteral(".txt")));
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return text;
}

// Works on its own copy and removes newlines only, so spaces at the end still take part in the
// comparison.
QString withoutTrailingBreaks(QString text)
{
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// Gives a format only if one run covers the whole of the first occurrence of part. A part split
// over two runs yields nothing, just as a missing one does, so a test that uses it also proves
// that the formatting is uniform across the part.
std::optional<QTextCharFormat> formatOf(const AttributedString& text, const QString& part)
{
    const qsizetype at = text.string().indexOf(part);
    if (at < 0)
        return std::nullopt;
    for (const auto& run : text.runs()) {
        if (at >= run.start && at + part.size() <= run.start + run.length)
            return run.format;
    }
    return std::nullopt;
}

// These are file name endings. Each is appended to a document name and a dot, so a new document
// needs a fixture for all four.
const QStringList sources { QStringLiteral("clip.rtf"), QStringLiteral("clip.html"), QStringLiteral("rtf"),
    QStringLiteral("html") };

} // namespace

class tst_OfficeRichText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void officeDocumentsGiveTheirPlainText_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("expected");
        // Makes four rows for each ending, three checked against the office's own text and one
        // list checked against fixed text, which is sixteen in all.
        for (const QString& source : sources) {
            for (const char* document : { "headings", "scripts", "table" }) {
                const QString name = QString::fromLatin1(document) + u'.' + source;
                QTest::addRow("%s", qPrintable(name)) << name << officeText(name);
            }
            // LibreOffice's plain text carries each list label ("    • "); no rich reader shows it as
            // text, so list copies fall back to their plain text.
            QTest::addRow("list.%s", qPrintable(source))
                << QStringLiteral("list.") + source << QStringLiteral("Shopping:\nFirst item\nSecond item");
        }
    }
    void officeDocumentsGiveTheirPlainText()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, expected);
        const auto text = readFixture(fixture);
        QVERIFY(text);
        // What a copy's plain text must match: the rendering, or its beginning up to a line break
        // (an HTML document shows its footnotes after the text).
        const QString want = withoutTrailingBreaks(expected);
        // The expected text must be a prefix that ends at a line end. With "ab" expected,
        // "ab\nnote" passes and "abc" fails, because the rest "c" does not begin with a newline.
        QVERIFY2(text->string().startsWith(want), qPrintable(text->string()));
        const QString rest = text->string().mid(want.size());
        QVERIFY2(rest.isEmpty() || rest.startsWith(u'\n'), qPrintable(rest));
    }

    void officeDocumentsKeepTheirFormats_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("strike");
        QTest::addColumn<double>("size"); // 0: not checked
        QTest::addColumn<QColor>("foreground"); // invalid: none
        QTest::addColumn<QColor>("background"); // invalid: none
        const QColor none;
        for (const QString& source : sources) {
            // Starts a row with its name and fixture cell and returns it, so each call below
            // streams only the seven remaining columns, in the order they were added.
            const auto row = [&](const char* document, const char* label) -> QTestData& {
                const QString name = QString::fromLatin1(document) + u'.' + source;
                return QTest::addRow("%s %s", qPrintable(name), label) << name;
            };
            row("headings", "heading") << "Project plan" << true << false << false << 0.0 << none << none;
            row("headings", "plain") << "Plain paragraph" << false << false << false << 0.0 << none << none;
            // QColor takes this number as red, green and blue and ignores its alpha, so the colour
            // is opaque.
            row("headings", "red") << "red words" << false << false << false << 0.0 << QColor(0xc9211e) << none;
            row("headings", "highlight") << "highlighted words" << false << false << false << 0.0 << none
                                         << QColor(Qt::yellow);
            row("headings", "struck") << "struck words" << false << false << true << 0.0 << none << none;
            // Rows with a size check that bold and size reach text in this script, whose
            // properties office RTF can keep apart from the western ones.
            row("scripts", "CJK bold 16") << QStringLiteral("粗体大字") << true << false << false << 16.0 << none << none;
            row("scripts", "CJK plain") << QStringLiteral("日本語") << false << false << false << 0.0 << none << none;
            row("scripts", "CJK italic") << QStringLiteral("斜体") << false << true << false << 0.0 << none << none;
            row("scripts", "Hebrew bold 16") << QStringLiteral("מודגש") << true << false << false << 16.0 << none << none;
            row("scripts", "Hebrew plain") << QStringLiteral("עברית") << false << false << false << 0.0 << none << none;
            row("scripts", "Arabic italic") << QStringLiteral("مائل") << false << true << false << 0.0 << none << none;
            row("table", "bold cell") << "B1" << true << false << false << 16.0 << none << none;
            row("table", "plain cell") << "A2" << false << false << false << 0.0 << none << none;
        }
    }
    void officeDocumentsKeepTheirFormats()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, part);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(bool, strike);
        QFETCH(double, size);
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        const auto text = readFixture(fixture);
        QVERIFY(text);
        const auto format = formatOf(*text, part);
        QVERIFY2(format, "the part is not one run");
        QCOMPARE(AttributedString::isBold(*format), bold);
        QCOMPARE(format->fontItalic(), italic);
        QCOMPARE(format->fontStrikeOut(), strike);
        // A missing size becomes 0 and fails the comparison, as only sizes above 0 are checked.
        if (size > 0)
            QCOMPARE(AttributedString::pointSize(*format).value_or(0), size);
        const auto ink = AttributedString::foreground(*format);
        if (foreground.isValid())
            QCOMPARE(ink.value_or(QColor()), foreground);
        else
            QVERIFY(!ink || ink->rgb() == qRgb(0, 0, 0));
        // An absent background turns into an invalid colour, which equals the expected one in rows
        // without a highlight. Unlike black ink, an unexpected background fails in every row.
        QCOMPARE(AttributedString::background(*format).value_or(QColor()), background);
    }

    // LibreOffice's HTML says "background: transparent" for every paragraph; written back as RTF it
    // must not become a black highlight, and every font gets a name.
    void officeDocumentsWriteBackCleanRtf_data()
    {
        QTest::addColumn<QString>("fixture");
        for (const QString& source : sources) {
            for (const char* document : { "headings", "scripts", "table", "list" }) {
                const QString name = QString::fromLatin1(document) + u'.' + source;
                QTest::addRow("%s", qPrintable(name)) << name;
            }
        }
    }
    void officeDocumentsWriteBackCleanRtf()
    {
        QFETCH(QString, fixture);
        const auto text = readFixture(fixture);
        QVERIFY(text);
        const QByteArray rtf = RtfWriter::write(*text);
        // This sequence would be a font table entry whose name is empty.
        QVERIFY2(!rtf.contains("\\fcharset0 ;}"), rtf.constData());
        // Looks for a black entry anywhere in the output, so it fails whether the entry was meant
        // for text or for a highlight.
        QVERIFY(!rtf.contains("\\red0\\green0\\blue0;"));
        const auto back = RtfReader::read(rtf);
        QVERIFY(back);
        // Only the text has to survive the second reading exactly; the formats are not compared
        // here.
        QCOMPARE(back->string(), text->string());
    }

    void rtfOfficeControls_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("expected");
        // The control symbol \- stands for an optional hyphen and has to stay in the text as
        // U+00AD instead of vanishing.
        QTest::newRow("soft hyphen") << QByteArray("{\\rtf1 Hy\\-phen}") << QStringLiteral("Hy\u00adphen");
        // The group repeats the label as text for readers without list support, so its "1." and
        // tab are dropped. The final \par gives the newline.
        QTest::newRow("list label") << QByteArray("{\\rtf1{\\listtext\\pard\\plain 1.\\tab}Item\\par}")
                                    << QStringLiteral("Item\n");
        QTest::newRow("old list label") << QByteArray("{\\rtf1{\\pntext\\f0 \\'b7\\tab}Item\\par}")
                                        << QStringLiteral("Item\n");
        // The mark inside each footnote group must not advance the counter. If it did, the second
        // reference would read 3 instead of 2.
        QTest::newRow("footnote marks count")
            << QByteArray("{\\rtf1 a{\\super\\chftn{\\*\\footnote\\chftn one}} b{\\super\\chftn{\\*\\footnote\\chftn two}}}")
            << QStringLiteral("a1 b2");
        // Each \cell ends a line and \row adds nothing, otherwise an empty line would follow B and
        // D.
        QTest::newRow("table cells end their lines")
            << QByteArray("{\\rtf1\\trowd\\cellx1\\cellx2\\intbl A\\cell B\\cell\\row\\trowd\\intbl C\\cell D\\cell\\row\\pard After\\par}")
            << QStringLiteral("A\nB\nC\nD\nAfter\n");
    }
    void rtfOfficeControls()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, expected);
        const auto text = RtfReader::read(rtf);
        QVERIFY(text);
        QCOMPARE(text->string(), expected);
    }

    // Word's form: the complex-script properties after \rtlch, the western ones after \ltrch, and
    // East Asian text in the western ones with its own font after \dbch.
    void rtfAssociatedPropertiesInWordsForm()
    {
        const auto text = RtfReader::read(QByteArray("{\\rtf1{\\fonttbl{\\f0 Latin;}{\\f1 Arabic;}{\\f2 Han;}}"
                                                     "\\rtlch\\fcs1\\ab\\af1\\afs28\\ltrch\\fcs0\\i\\f0\\fs24\\loch\\af0\\dbch\\af2 "
                                                     "abc \\u1575?\\u1604? \\u20013?\\u25991?}"));
        QVERIFY(text);
        const auto latin = formatOf(*text, QStringLiteral("abc"));
        const auto arabic = formatOf(*text, QStringLiteral("\u0627\u0644"));
        const auto han = formatOf(*text, QStringLiteral("\u4e2d\u6587"));
        // Each part has to lie in a single run, and this check must come before the formats are
        // dereferenced.
        QVERIFY(latin && arabic && han);
        QVERIFY(!AttributedString::isBold(*latin) && latin->fontItalic());
        QCOMPARE(AttributedString::family(*latin), QStringLiteral("Latin"));
        QVERIFY(AttributedString::isBold(*arabic) && !arabic->fontItalic());
        QCOMPARE(AttributedString::pointSize(*arabic), 14.0);
        QCOMPARE(AttributedString::family(*arabic), QStringLiteral("Arabic"));
        // Han text shares italic and the 12 points with the Latin text and differs only in its
        // font, so the bold set for complex scripts must not reach it.
        QVERIFY(!AttributedString::isBold(*han) && han->fontItalic());
        QCOMPARE(AttributedString::family(*han), QStringLiteral("Han"));
        QCOMPARE(AttributedString::pointSize(*han), 12.0);
    }

    void htmlReadsAsBrowsersShowIt_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("expected");
        // A break directly before the end of a paragraph adds no empty line, so the result matches
        // that of the row below, where the break does separate two letters.
        QTest::newRow("line break ending a paragraph") << QByteArray("<p>a<br></p><p>b</p>") << QStringLiteral("a\nb");
        QTest::newRow("line break inside a paragraph") << QByteArray("<p>a<br>b</p>") << QStringLiteral("a\nb");
        QTest::newRow("comment between words") << QByteArray("<p>a<!-- c --> b</p>") << QStringLiteral("a b");
        // An unclosed comment swallows everything to the end, and the space left before it goes as
        // well.
        QTest::newRow("unclosed comment") << QByteArray("<p>a <!-- c</p>") << QStringLiteral("a");
        // The markup has eight characters, so a length of nine takes in the NUL that must not
        // reach the text.
        QTest::newRow("trailing NUL") << QByteArray("<p>a</p>\0", 9) << QStringLiteral("a");
        // The newlines and tabs between the items are layout only and must add neither lines nor
        // spaces.
        QTest::newRow("list items") << QByteArray("<ul>\n\t<li><p>x</p>\n\t<li><p>y</p>\n</ul>") << QStringLiteral("x\ny");
        // A QTextDocument flattened directly has an empty line between a table and the next
        // paragraph; the reader must not show it.
        QTest::newRow("table then paragraph")
            << QByteArray("<table><tr><td><p>a</p>\n</td><td><p>b</p>\n</td></tr></table><p>after</p>")
            << QStringLiteral("a\nb\nafter");
        // The no-break space and the ordinary space after it both stay, and neither absorbs the
        // other.
        QTest::newRow("kept spaces inside") << QByteArray("<p>a&nbsp; b</p>") << QStringLiteral("a\u00a0 b");
    }
    void htmlReadsAsBrowsersShowIt()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, expected);
        const auto text = HtmlReader::render(html);
        QVERIFY(text);
        QCOMPARE(text->string(), expected);
    }

    void htmlFormatsThatOfficeSuitesUse_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("strike");
        QTest::newRow("strike") << QByteArray("<p><strike>x</strike></p>") << false << true;
        QTest::newRow("del") << QByteArray("<p><del>x</del></p>") << false << true;
        QTest::newRow("s") << QByteArray("<p><s>x</s></p>") << false << true;
        // The rule sits inside comment marks within the style element, so removing comments must
        // leave style sheet contents alone or the class loses its bold.
        QTest::newRow("style sheet in a comment")
            << QByteArray("<style><!-- .k { font-weight: bold } --></style><p class=\"k\">x</p>") << true << false;
    }
    void htmlFormatsThatOfficeSuitesUse()
    {
        QFETCH(QByteArray, html);
        QFETCH(bool, bold);
        QFETCH(bool, strike);
        const auto text = HtmlReader::render(html);
        QVERIFY(text);
        const auto format = formatOf(*text, QStringLiteral("x"));
        QVERIFY(format);
        QCOMPARE(AttributedString::isBold(*format), bold);
        QCOMPARE(format->fontStrikeOut(), strike);
    }

    void transparentIsNoBackground()
    {
        const auto text = HtmlReader::render("<p style=\"background: transparent\"><span style=\"background-color: "
                                             "transparent\">x</span></p>");
        QVERIFY(text);
        QVERIFY(!AttributedString::background(text->runs().front().format));
        // The property itself has to be absent, not merely read as no colour by the helper,
        // because other code may look at the brush directly.
        QVERIFY(!text->runs().front().format.hasProperty(QTextFormat::BackgroundBrush));
        QTextCharFormat clear;
        // This colour is valid and has black components with zero alpha, so a writer that looked
        // only at red, green and blue would emit a black highlight.
        clear.setBackground(QColor(0, 0, 0, 0));
        const QByteArray rtf = RtfWriter::write(AttributedString(QStringLiteral("x"), clear));
        QVERIFY(!rtf.contains("\\cb"));
    }

    void runsWithoutAFamilyGetANamedFont()
    {
        // Text without a format has no family, so the writer has to supply a font name of its own.
        const QByteArray rtf = RtfWriter::write(AttributedString(QStringLiteral("x")));
        QVERIFY2(!rtf.contains(" ;}"), rtf.constData());
        const auto back = RtfReader::read(rtf);
        QVERIFY(back);
        // The name must also survive reading, so the run comes back with a family although it
        // started without one.
        QVERIFY(!AttributedString::family(back->runs().front().format).isEmpty());
    }
};

QTEST_MAIN(tst_OfficeRichText)
#include "tst_OfficeRichText.moc"
