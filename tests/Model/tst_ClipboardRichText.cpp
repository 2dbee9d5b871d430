/*
 * Checks how ClipboardRichText chooses between RTF, RTFD and HTML, matches them against a plain
 * text, restyles them, joins them and moves them over a pasteboard. The tests mostly build small
 * documents with the helpers at the top, render them through attributedString and compare the
 * string or the character formats. RTF that comes out of the class is usually parsed again with
 * RtfReader before it is compared. The tests share one in-memory pasteboard and the
 * application-wide settings, so init resets both before each test.
 */
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardRichText.h"
#include "InMemoryPasteboard.h"
#include "InMemoryUserDefaults.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"
#include "Text/RtfReader.h"
#include "RichTextSamples.h"

#include <QGuiApplication>
#include <QPalette>
#include <QStringEncoder>
#include <QTest>

using RichTextSamples::format;
using Style = RichTextSamples::Style;
using Rich = std::optional<ClipboardRichText>;
// The optionals travel through test tables as metatypes. An absent value in an expected column
// stands for a call that gives no result.
Q_DECLARE_METATYPE(Rich)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Encodes the whole text in one format, so a test knows what to expect at any position it asks
// about.
QByteArray rtf(const QString& text, const Style& style = {})
{
    return *AttributedString(text, format(style)).rtfData();
}

// Fills the first of the three slots that create takes, which are RTF, RTFD and HTML in that
// order.
Rich fromRtf(const QByteArray& data)
{
    return ClipboardRichText::create(data, std::nullopt, std::nullopt);
}

Rich fromHtml(const QByteArray& data)
{
    return ClipboardRichText::create(std::nullopt, std::nullopt, data);
}

// Finds the run whose half-open range holds the position. With one run covering 0 to 2 and the
// next starting at 3, position 3 belongs to the second. A position outside the runs gives a
// default-constructed format with no properties set.
QTextCharFormat formatAt(const AttributedString& text, qsizetype position)
{
    for (const auto& run : text.runs()) {
        if (position >= run.start && position < run.start + run.length)
            return run.format;
    }
    return {};
}

// Bold serves as a marker that formatting survived. Comparing strings alone could not tell a real
// rendering from the plain text fallback.
const Style bold { "Noto Sans", 12, true };

} // namespace

// The pasteboard lives as long as the test object, so its contents would pass from one test to the
// next if init did not clear them.
class tst_ClipboardRichText : public QObject {
    Q_OBJECT

    InMemoryPasteboard m_pasteboard;

    // The switch sits in the shared settings store and not in a ClipboardRichText object, so it
    // also affects objects that were created before the call.
    void setRichText(bool on) { AppSettingsStore::shared().setRichTextSupportEnabled(on); }

private Q_SLOTS:
    // Some tests end with rich text switched off, so the switch has to be turned on again here and
    // not just once at the start.
    void init()
    {
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        setRichText(true);
        m_pasteboard.writeItems({});
    }

    // An empty byte array counts as an absent flavour, and create gives nothing when no flavour is
    // left. With empty RTF and RTFD beside real HTML, the object exists and holds the HTML alone.
    void createDropsEmptyData()
    {
        QCOMPARE(ClipboardRichText::create(QByteArray(), std::nullopt, std::nullopt), std::nullopt);
        QCOMPARE(ClipboardRichText::create(std::nullopt, std::nullopt, std::nullopt), std::nullopt);
        const auto rich = ClipboardRichText::create(QByteArray(), QByteArray(), QByteArray("<p>x</p>"));
        QVERIFY(rich);
        QCOMPARE(rich->rtfData(), std::nullopt);
        QCOMPARE(rich->rtfdData(), std::nullopt);
        QCOMPARE(rich->htmlData(), QByteArray("<p>x</p>"));
    }

    // Equality depends on which slot holds which bytes, so the same byte stored as RTF and as RTFD
    // makes two different values. An empty RTFD equals an absent one because create drops it. The
    // HTML is compared by its bytes, so a change of letter case counts.
    void equalityIsFieldByField()
    {
        const auto a = ClipboardRichText::create(QByteArray("r"), std::nullopt, QByteArray("h"));
        QCOMPARE(a, ClipboardRichText::create(QByteArray("r"), QByteArray(), QByteArray("h")));
        // Both sides use the same seed, since hashes of equal values have to agree only under one
        // seed.
        QCOMPARE(qHash(*a, 1), qHash(*ClipboardRichText::create(QByteArray("r"), std::nullopt, QByteArray("h")), 1));
        QVERIFY(a != ClipboardRichText::create(std::nullopt, QByteArray("r"), QByteArray("h")));
        QVERIFY(qHash(*a) != qHash(*ClipboardRichText::create(std::nullopt, QByteArray("r"), QByteArray("h"))));
        QVERIFY(a != ClipboardRichText::create(QByteArray("r"), std::nullopt, QByteArray("H")));
    }

    // The first three rows carry the same HTML next to another flavour, so the resulting string
    // reveals which one was used. Readable RTF and RTFD each go before HTML, and HTML steps in
    // when the RTF cannot be parsed.
    void renderingTriesEachFlavourInOrder_data()
    {
        QTest::addColumn<Rich>("rich");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<std::optional<QString>>("expected");
        const QByteArray html = "<p>from html</p>";
        QTest::newRow("RTF first") << ClipboardRichText::create(rtf("from rtf"), std::nullopt, html) << QString()
                                   << std::optional<QString>("from rtf");
        QTest::newRow("unreadable RTF") << ClipboardRichText::create("not rtf", std::nullopt, html) << QString()
                                        << std::optional<QString>("from html");
        // The RTFD is an RTF document behind a short prefix, so the reader has to get past the
        // prefix to reach the text.
        QTest::newRow("flat RTFD") << ClipboardRichText::create(std::nullopt, "rtfd\3\0\0\0" + rtf("from rtfd"), html)
                                   << QString() << std::optional<QString>("from rtfd");
        // Four stray bytes stand before little-endian UTF-16 markup. The start of the markup and
        // its encoding both have to be worked out from the data before the text can appear.
        QTest::newRow("UTF-16 HTML repaired")
            << fromHtml(QByteArray("\x01\x02\x03\x04", 4)
                   + QStringEncoder(QStringConverter::Utf16LE).encode(u"<HTML><BODY>Hi</BODY></HTML>"))
            << QString() << std::optional<QString>("Hi");
        // Bytes without markup do not count as readable HTML. The fallback text is used then, and
        // an empty fallback gives no result at all, as the next row shows.
        QTest::newRow("fallback text") << fromHtml("no markup") << "fb" << std::optional<QString>("fb");
        QTest::newRow("nothing") << fromHtml("no markup") << QString() << std::optional<QString>();
    }
    void renderingTriesEachFlavourInOrder()
    {
        QFETCH(Rich, rich);
        QFETCH(QString, fallback);
        QFETCH(std::optional<QString>, expected);
        const auto text = rich->attributedString(fallback);
        // Turning a missing rendering into a missing string lets one column describe both success
        // and failure.
        QCOMPARE(text ? std::optional(text->string()) : std::nullopt, expected);
    }

    // A rendering is accepted when it starts with the wanted text, and what follows is cut off:
    // abc with a line break or a second paragraph behind it gives abc, while xabc gives nothing. A
    // maximum length then shortens the accepted part further.
    void matchingRendering_data()
    {
        QTest::addColumn<Rich>("rich");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qsizetype>>("maxLength");
        QTest::addColumn<std::optional<QString>>("expected");
        const auto none = std::optional<QString>();
        // Three emoji joined by two U+200D joiners. They take 3 * 2 + 2 = 8 UTF-16 units but count
        // as one character, so a limit measured in code units would tear them apart.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        const std::optional<qsizetype> any;
        QTest::newRow("exact") << fromRtf(rtf("abc", bold)) << "abc" << any << std::optional<QString>("abc");
        QTest::newRow("trailing line break is cut")
            << fromRtf(rtf("abc\n", bold)) << "abc" << any << std::optional<QString>("abc");
        QTest::newRow("HTML paragraph") << fromHtml("<p><b>abc</b></p><p>more</p>") << "abc" << any
                                        << std::optional<QString>("abc");
        QTest::newRow("different start") << fromRtf(rtf("xabc", bold)) << "abc" << any << none;
        QTest::newRow("shorter rendering") << fromRtf(rtf("ab", bold)) << "abc" << any << none;
        // The rendering begins with an accented letter and not with a bare e. Ending the match
        // between the letter and its mark would split a character, so there is no match.
        QTest::newRow("combining mark after the text") << fromRtf(rtf(QStringLiteral("e\u0301"), bold)) << "e" << any
                                                       << none;
        // Matching goes by canonical equivalence, but the result keeps the spelling of the
        // rendering. The wanted text has 4 code units here and the returned string has 5.
        QTest::newRow("canonically equivalent")
            << fromRtf(rtf(QStringLiteral("cafe\u0301"), bold)) << QStringLiteral("caf\u00e9") << any
            << std::optional<QString>(QStringLiteral("cafe\u0301"));
        // Any rendering starts with the empty string, so an empty text is refused instead of
        // matching everything.
        QTest::newRow("empty text") << fromRtf(rtf("abc", bold)) << QString() << any << none;
        // A limit of 0 leaves nothing to show and gives no result, whereas the negative limit
        // further down behaves as if there were no limit.
        QTest::newRow("maxLength 0") << fromRtf(rtf("abc", bold)) << "abc" << std::optional<qsizetype>(0) << none;
        QTest::newRow("maxLength cuts") << fromRtf(rtf("abc", bold)) << "abc" << std::optional<qsizetype>(2)
                                        << std::optional<QString>("ab");
        QTest::newRow("maxLength equal") << fromRtf(rtf("abc", bold)) << "abc" << std::optional<qsizetype>(3)
                                         << std::optional<QString>("abc");
        QTest::newRow("maxLength larger") << fromRtf(rtf("abc", bold)) << "abc" << std::optional<qsizetype>(99)
                                          << std::optional<QString>("abc");
        QTest::newRow("negative maxLength") << fromRtf(rtf("abc", bold)) << "abc" << std::optional<qsizetype>(-1)
                                            << std::optional<QString>("abc");
        QTest::newRow("maxLength counts characters")
            << fromRtf(rtf(family + "x", bold)) << family + "x" << std::optional<qsizetype>(1)
            << std::optional<QString>(family);
        // Readable RTF that does not match must not end the search. It starts with the list label,
        // so the HTML is tried next and supplies abc.
        QTest::newRow("HTML matches where RTF does not")
            << ClipboardRichText::create(rtf("list label\tabc", bold), std::nullopt, QByteArray("<b>abc</b>")) << "abc"
            << any << std::optional<QString>("abc");
        QTest::newRow("no flavour matches")
            << ClipboardRichText::create(rtf("xyz", bold), std::nullopt, QByteArray("<b>xyz</b>")) << "abc" << any
            << none;
        // Two kinds of failure differ here. Flavours that render but do not match give no result,
        // as in the row above, while data that cannot be rendered at all gives the plain text.
        QTest::newRow("unreadable flavours give the plain text")
            << fromHtml("no markup") << "abc" << any << std::optional<QString>("abc");
    }
    void matchingRendering()
    {
        QFETCH(Rich, rich);
        QFETCH(QString, text);
        QFETCH(std::optional<qsizetype>, maxLength);
        QFETCH(std::optional<QString>, expected);
        // The last argument is the maximum font size. It is left out so that these rows depend on
        // matching and length alone.
        const auto rendering = rich->attributedString(text, maxLength, std::nullopt);
        QCOMPARE(rendering ? std::optional(rendering->string()) : std::nullopt, expected);
        // The last position is checked because a faulty cut would show there. The row with
        // unreadable HTML gives plain text and has no RTF, so it is left out by the condition. The
        // row whose RTF does not match still passes, as its HTML is bold too.
        if (rendering && rich->rtfData())
            QVERIFY(AttributedString::isBold(formatAt(*rendering, rendering->length() - 1)));
    }

    // Above 16 points the eased size is 16 + 8 * log2(size / 16), which adds 8 points for each
    // doubling. So 32 gives 24 and 64 gives 32, while 1024 would give 64 and is held at the
    // maximum of 40. Sizes from 12 to 16 stay, and 10 is raised to the floor of 12.
    void fontSizesAreEased_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<double>("maxFontSize");
        QTest::addColumn<std::optional<double>>("expected");
        const auto sized = [](double points) {
            return QStringLiteral("<span style=\"font-size:%1pt\">abc</span>").arg(points).toUtf8();
        };
        QTest::newRow("10 -> 12") << sized(10) << 40.0 << std::optional(12.0);
        QTest::newRow("14 stays") << sized(14) << 40.0 << std::optional(14.0);
        QTest::newRow("16 stays") << sized(16) << 40.0 << std::optional(16.0);
        QTest::newRow("32 -> 24") << sized(32) << 40.0 << std::optional(24.0);
        QTest::newRow("64 -> 32") << sized(64) << 40.0 << std::optional(32.0);
        QTest::newRow("1024 -> 40") << sized(1024) << 40.0 << std::optional(40.0);
        // The maximum lies below the floor of 12 here, and the floor wins. Without the maximum, 20
        // would ease to about 18.6.
        QTest::newRow("20 -> 12 under a maximum of 10") << sized(20) << 10.0 << std::optional(12.0);
        // The formula gives about 16.18 for 16.25, a change of 0.07, which is too small to apply.
        // For 16.5 in the next row it gives about 16.36, a change of 0.14, so the new size is
        // used.
        QTest::newRow("within 0.1 keeps its size") << sized(16.25) << 40.0 << std::optional(16.25);
        QTest::newRow("just over 0.1 changes") << sized(16.5) << 40.0 << std::optional(16 + 8 * std::log2(16.5 / 16));
        // The number is taken over without converting pixels to points, so 64px ends at 32 just as
        // 64pt does.
        QTest::newRow("pixels count as points") << QByteArray("<span style=\"font-size:64px\">abc</span>") << 40.0
                                                << std::optional(32.0);
        // Text without a size of its own must not be given one, so that whoever displays it can
        // still choose.
        QTest::newRow("no size stays without") << QByteArray("<p>abc</p>") << 40.0 << std::optional<double>();
        // A maximum of 0 switches easing off altogether. It is not a cap, which would have pulled
        // the size down.
        QTest::newRow("maximum 0 changes nothing") << sized(64) << 0.0 << std::optional(64.0);
    }
    void fontSizesAreEased()
    {
        QFETCH(QByteArray, html);
        QFETCH(double, maxFontSize);
        QFETCH(std::optional<double>, expected);
        const auto rendering = fromHtml(html)->attributedString("abc", std::nullopt, maxFontSize);
        QVERIFY(rendering);
        const auto size = AttributedString::pointSize(rendering->runs().front().format);
        // Presence is compared first because the next check dereferences both values. The small
        // tolerance there absorbs rounding in the logarithm.
        QCOMPARE(size.has_value(), expected.has_value());
        if (size)
            QVERIFY2(qAbs(*size - *expected) < 1e-9, qPrintable(QString::number(*size)));
    }

    // Text without a colour of its own gets the current palette's text colour written into the
    // RTF, so a later palette change no longer affects it. An explicit colour such as the red is
    // kept, and so is the yellow background.
    void normalizationFreezesColours()
    {
        QPalette palette = QGuiApplication::palette();
        palette.setColor(QPalette::Text, QColor(0x12, 0x34, 0x56));
        QGuiApplication::setPalette(palette);
        AttributedString text(QStringLiteral("red"), format({ "A", 12, false, false, false, false, Qt::red }));
        text.append(QStringLiteral("marked"), format({ "A", 12, false, false, false, false, {}, Qt::yellow }));
        const auto rich = ClipboardRichText::create(*text.rtfData(), QByteArray("rtfd"), QByteArray("<p>h</p>"));

        const auto normalized = rich->normalizedForCurrentAppearance(QStringLiteral("redmarked"));
        QVERIFY(normalized);
        // Only the RTF is rewritten. The RTFD here is not even a real document, which shows that
        // it passes through untouched.
        QCOMPARE(normalized->rtfdData(), QByteArray("rtfd"));
        QCOMPARE(normalized->htmlData(), QByteArray("<p>h</p>"));
        const auto back = RtfReader::read(*normalized->rtfData());
        QCOMPARE(back->string(), QStringLiteral("redmarked"));
        QCOMPARE(AttributedString::foreground(formatAt(*back, 0)), QColor(Qt::red));
        // Position 3 is the first character of the second run, which was created with a background
        // but no foreground.
        QCOMPARE(AttributedString::foreground(formatAt(*back, 3)), QColor(0x12, 0x34, 0x56));
        QCOMPARE(AttributedString::background(formatAt(*back, 3)), QColor(Qt::yellow));

        // Without a text to match, the whole rendering is used, which is the same redmarked as
        // before. A text that does not match gives nothing, and so does unreadable data when there
        // is no plain text to stand in.
        QCOMPARE(rich->normalizedForCurrentAppearance(std::nullopt), normalized);
        QCOMPARE(rich->normalizedForCurrentAppearance(QStringLiteral("other")), std::nullopt);
        QCOMPARE(fromHtml("no markup")->normalizedForCurrentAppearance(std::nullopt), std::nullopt);
        // The palette belongs to the whole application and init does not touch it, so the test
        // puts the default back itself.
        QGuiApplication::setPalette(QPalette());
    }

    // The HTML must come back byte for byte. The RTF is parsed and compared by its text, because
    // reading can produce new RTF, as the next test shows.
    void readingThePasteboard()
    {
        PasteboardItem item;
        item.setString(PasteboardType::string, "hello");
        item.setData(PasteboardType::rtf, rtf("hello", bold));
        item.setData(PasteboardType::html, "<b>hello</b>");
        m_pasteboard.writeItem(item);
        const auto rich = ClipboardRichText::create(m_pasteboard);
        QVERIFY(rich);
        QCOMPARE(rich->htmlData(), QByteArray("<b>hello</b>"));
        QCOMPARE(RtfReader::read(*rich->rtfData())->string(), QStringLiteral("hello"));

        m_pasteboard.writeItems({});
        QCOMPARE(ClipboardRichText::create(m_pasteboard), std::nullopt);
    }

    // Whether reading adds RTF depends on the plain string beside the HTML. When the two disagree,
    // the result equals the HTML alone. When there is no plain string, nothing has to match, and
    // RTF is made from the HTML.
    void htmlFormatOnlyPasteboard()
    {
        PasteboardItem item;
        item.setString(PasteboardType::string, "something else");
        item.setData(PasteboardType::windowsHTML, "<p>hello</p>");
        m_pasteboard.writeItem(item);
        // The HTML does not render the plain string, so it stays as it was read.
        QCOMPARE(ClipboardRichText::create(m_pasteboard), fromHtml("<p>hello</p>"));

        // Starting from a new item removes the plain string, which would otherwise keep blocking
        // the match.
        item = PasteboardItem();
        item.setData(PasteboardType::windowsHTML, "<p>hello</p>");
        m_pasteboard.writeItem(item);
        const auto rich = ClipboardRichText::create(m_pasteboard);
        QCOMPARE(rich->htmlData(), QByteArray("<p>hello</p>"));
        QCOMPARE(RtfReader::read(*rich->rtfData())->string(), QStringLiteral("hello"));
    }

    // The three formats have to arrive in a single change, so a program that watches the counter
    // cannot catch the plain text without its formatted versions.
    void writeOffersPlainRtfAndHtmlInOneChange()
    {
        const qint64 before = m_pasteboard.changeCount();
        // The RTF has a trailing line break that the plain text lacks. It must be trimmed before
        // writing, so the three formats agree on abc.
        QVERIFY(ClipboardRichText::write("abc", fromRtf(rtf("abc\n", bold)), m_pasteboard));
        QCOMPARE(m_pasteboard.changeCount(), before + 1);
        QCOMPARE(m_pasteboard.string(PasteboardType::string), QStringLiteral("abc"));
        const auto back = RtfReader::read(*m_pasteboard.data(PasteboardType::rtf));
        QCOMPARE(back->string(), QStringLiteral("abc"));
        QVERIFY(AttributedString::isBold(back->runs().front().format));
        // The empty fallback matters here: HTML that could not be rendered would give no result
        // instead of passing off plain text as a success.
        const auto html = fromHtml(*m_pasteboard.data(PasteboardType::html))->attributedString(QString());
        QCOMPARE(html->string(), QStringLiteral("abc"));
        QVERIFY(AttributedString::isBold(html->runs().front().format));
    }

    // Writing still succeeds when there is no usable formatting. The last row has RTF that
    // matches, so the switch alone is what holds it back.
    void writeFallsBackToPlainText_data()
    {
        QTest::addColumn<Rich>("rich");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no rich text") << Rich() << true;
        QTest::newRow("rendering does not match") << fromRtf(rtf("xyz", bold)) << true;
        QTest::newRow("rich text off") << fromRtf(rtf("abc", bold)) << false;
    }
    void writeFallsBackToPlainText()
    {
        QFETCH(Rich, rich);
        QFETCH(bool, enabled);
        setRichText(enabled);
        QVERIFY(ClipboardRichText::write("abc", rich, m_pasteboard));
        QCOMPARE(m_pasteboard.string(PasteboardType::string), QStringLiteral("abc"));
        // The types must be missing and not merely empty, since a receiving program picks a format
        // by the types on offer.
        QVERIFY(!m_pasteboard.hasType(PasteboardType::rtf));
        QVERIFY(!m_pasteboard.hasType(PasteboardType::html));
    }

    // Entries without a usable rendering join as plain text, and the result carries RTF alone,
    // whatever flavours went in. In the first case the separator takes position 1, so the bold b
    // is at position 2.
    void combinedJoinsWithTheSeparator()
    {
        const auto joined = ClipboardRichText::combined({ { "a", std::nullopt }, { "b", fromRtf(rtf("b", bold)) } }, "\n");
        QVERIFY(joined);
        QCOMPARE(joined->rtfdData(), std::nullopt);
        QCOMPARE(joined->htmlData(), std::nullopt);
        const auto back = RtfReader::read(*joined->rtfData());
        QCOMPARE(back->string(), QStringLiteral("a\nb"));
        QVERIFY(!AttributedString::isBold(formatAt(*back, 0)));
        QVERIFY(AttributedString::isBold(formatAt(*back, 2)));
        QCOMPARE(AttributedString::family(formatAt(*back, 2)), QStringLiteral("Noto Sans"));

        // The RTF of the first entry does not match its text, so a joins without formatting, while
        // the italic HTML of the second entry is still used. The separator has three characters,
        // which puts b at position 4.
        const auto mismatch = ClipboardRichText::combined(
            { { "a", fromRtf(rtf("zzz", bold)) }, { "b", fromHtml("<i>b</i>") } }, " | ");
        const auto text = RtfReader::read(*mismatch->rtfData());
        QCOMPARE(text->string(), QStringLiteral("a | b"));
        QVERIFY(!AttributedString::isBold(formatAt(*text, 0)));
        QVERIFY(formatAt(*text, 4).fontItalic());
    }

    // There is no result when no entry contributes formatting, when the joined text is empty or
    // when rich text is off.
    void combinedGivesNone_data()
    {
        using Items = std::vector<std::pair<QString, Rich>>;
        QTest::addColumn<Items>("items");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << Items {} << true;
        QTest::newRow("no rich text") << Items { { "a", std::nullopt }, { "b", std::nullopt } } << true;
        QTest::newRow("single mismatch") << Items { { "a", fromRtf(rtf("b", bold)) } } << true;
        // One entry does carry rich data, but both texts are empty. Together with the empty
        // separator used below, that leaves no characters to format.
        QTest::newRow("nothing joined") << Items { { "", fromRtf(rtf("b", bold)) }, { "", std::nullopt } } << true;
        QTest::newRow("rich text off") << Items { { "a", fromRtf(rtf("a", bold)) } } << false;
    }
    void combinedGivesNone()
    {
        using Items = std::vector<std::pair<QString, Rich>>;
        // The alias keeps the commas of the pair type out of the macro, whose arguments the
        // preprocessor would split there.
        QFETCH(Items, items);
        QFETCH(bool, enabled);
        setRichText(enabled);
        QCOMPARE(ClipboardRichText::combined(items, ""), std::nullopt);
    }

    // A single entry is converted like several would be: its HTML is rendered and comes back as
    // RTF, and the HTML itself is not kept.
    void singleEntryKeepsOnlyItsRtf()
    {
        const auto joined = ClipboardRichText::combined({ { "abc", fromHtml("<p><b>abc</b></p>") } }, "\n");
        QVERIFY(joined);
        QCOMPARE(joined->htmlData(), std::nullopt);
        QVERIFY(AttributedString::isBold(RtfReader::read(*joined->rtfData())->runs().front().format));
    }

    // With the switch off, reading ignores the RTF on the pasteboard and the matching form of
    // attributedString gives nothing. The form with a fallback still answers, but with the
    // fallback and not with the text of the RTF.
    void richTextOffReadsAndRendersNothing()
    {
        PasteboardItem item;
        item.setString(PasteboardType::string, "abc");
        item.setData(PasteboardType::rtf, rtf("abc", bold));
        m_pasteboard.writeItem(item);
        setRichText(false);
        QCOMPARE(ClipboardRichText::create(m_pasteboard), std::nullopt);
        QCOMPARE(fromRtf(rtf("abc", bold))->attributedString("abc", std::nullopt, std::nullopt), std::nullopt);
        QCOMPARE(fromRtf(rtf("abc", bold))->attributedString("fallback")->string(), QStringLiteral("fallback"));
    }
};

// Palettes need a GUI application object, which QTEST_MAIN creates before the tests run. The moc
// output is included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_ClipboardRichText)
#include "tst_ClipboardRichText.moc"
