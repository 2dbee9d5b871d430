/*
 * Checks the rules that decide what the original and updated panes offer for a selection: text or
 * image layout, whether copying is possible, the tooltips, the truncation notice and the list of
 * rich text parts. The functions under test take plain values and return plain values, so no
 * widget is created. Selections are spelled as short strings of kinds, which items() turns into
 * clipboard items.
 */
#include "Model/ClipboardImage.h"
#include "Views/Main/OriginalUpdatedPresentation.h"

#include <QLocale>
#include <QTest>

using namespace OriginalUpdatedPresentation;

namespace {

// The path does not lead to a file, which is enough here: the rules look at the kind of an item
// and not at its pixels.
ClipboardItem imageItem(const QString& name)
{
    return ClipboardItem(ClipboardImage::create(QUrl::fromLocalFile("/nonexistent/" + name + ".png"), name, {}, {}, std::nullopt));
}

// "t" a text item, "i" an image item.
std::vector<ClipboardItem> items(const QString& kinds)
{
    // Any character other than "i" gives a text item. Each item carries its index, so order can be
    // checked: "tit" gives "text 0", an image named "1" and "text 2".
    std::vector<ClipboardItem> result;
    for (qsizetype i = 0; i < kinds.size(); ++i)
        result.push_back(kinds[i] == u'i' ? imageItem(QString::number(i)) : ClipboardItem("text " + QString::number(i)));
    return result;
}

} // namespace

class OriginalUpdatedPresentationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Counts are grouped as the locale groups them: one locale whatever the machine's.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // One image anywhere is enough for the image layout. A selection counts as mixed when an image
    // comes with anything else, be it a text item, grabbed text or a second image. Copying needs
    // something to clear and no mix. The tooltip follows the mix alone, so "one image, nothing to
    // clear" is disabled and still reads "Copy".
    void layoutAndOriginalCopy_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QString>("grabbedText");
        QTest::addColumn<bool>("canClearOriginal");
        QTest::addColumn<bool>("imageLayout");
        QTest::addColumn<bool>("copyEnabled");
        QTest::addColumn<QString>("copyTooltip");

        QTest::newRow("nothing selected") << "" << "" << false << false << false << "Copy";
        QTest::newRow("grabbed text only") << "" << "grabbed" << true << false << true << "Copy";
        QTest::newRow("text items") << "tt" << "" << true << false << true << "Copy";
        QTest::newRow("one image") << "i" << "" << true << true << true << "Copy";
        QTest::newRow("one image, nothing to clear") << "i" << "" << false << true << false << "Copy";
        QTest::newRow("text then image") << "ti" << "" << true << true << false << "Cannot copy mixed image and text selection";
        QTest::newRow("two images") << "ii" << "" << true << true << false << "Cannot copy mixed image and text selection";
        QTest::newRow("image and grabbed text") << "i" << "grabbed" << true << true << false << "Cannot copy mixed image and text selection";
    }

    void layoutAndOriginalCopy()
    {
        QFETCH(QString, kinds);
        QFETCH(QString, grabbedText);
        QFETCH(bool, canClearOriginal);
        QFETCH(bool, imageLayout);
        QFETCH(bool, copyEnabled);
        QFETCH(QString, copyTooltip);

        const std::vector<ClipboardItem> selection = items(kinds);
        QCOMPARE(layout(selection) == Layout::Image, imageLayout);
        // The mix is computed once and handed to both functions, so the button's state and its
        // tooltip rest on the same answer.
        const bool mixed = isMixedSelection(selection, grabbedText);
        QCOMPARE(isCopyOriginalEnabled(canClearOriginal, mixed), copyEnabled);
        QCOMPARE(copyOriginalTooltip(mixed), copyTooltip);
    }

    // A disabled button explains what to select; otherwise an open editor takes precedence over an
    // existing note, so "Save" wins when both are true.
    void noteTooltip_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("hasNote");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("tooltip");

        QTest::newRow("editor open") << true << true << true << "Save note (Ctrl+Shift+N)";
        QTest::newRow("has a note") << false << true << true << "Edit note (Ctrl+Shift+N)";
        QTest::newRow("no note yet") << false << false << true << "Add note (Ctrl+Shift+N)";
        QTest::newRow("no single selection") << false << false << false << "Select one clipboard item to add a note";
    }

    void noteTooltip()
    {
        QFETCH(bool, active);
        QFETCH(bool, hasNote);
        QFETCH(bool, enabled);
        QFETCH(QString, tooltip);
        // The namespace must be spelled out: inside the class the plain name finds this test slot,
        // which hides the function under test.
        QCOMPARE(OriginalUpdatedPresentation::noteTooltip(active, hasNote, enabled), tooltip);
    }

    // The limit is inclusive: 100,000 characters give no notice and one more does. Characters are
    // counted as a reader sees them. The emoji with its skin tone is two code points and four
    // UTF-16 units, so 100,000 of them have a QString size of 400,000 and still fit.
    void truncationNoticeCountsCharacters()
    {
        QCOMPARE(truncationNotice(QString(100000, u'a')), std::nullopt);
        QCOMPARE(truncationNotice(QString(100001, u'a')), QStringLiteral("Truncated to first 100,000 chars for display"));
        QCOMPARE(truncationNotice(QString("👍🏽").repeated(100000)), std::nullopt);
    }

    // Text made of blanks and line ends alone counts as empty, while blanks around real text do
    // not matter.
    void recognizedTextCopy_data()
    {
        QTest::addColumn<QString>("recognizedText");
        QTest::addColumn<bool>("enabled");

        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks and line ends") << " \n\t \r\n" << false;
        QTest::newRow("text with blanks around") << "  Total: 12 \n" << true;
    }

    void recognizedTextCopy()
    {
        QFETCH(QString, recognizedText);
        QFETCH(bool, enabled);
        QCOMPARE(isCopyRecognizedTextEnabled(recognizedText), enabled);
    }

    // The grabbed text comes first, paired with its own rich text, and the text items follow in
    // selection order. Images are left out, so "tit" gives items 0 and 2.
    void richTextItemsFollowTheOriginalText()
    {
        const auto rich = ClipboardRichText::create(QByteArray("{\\rtf1 grabbed}"), std::nullopt, std::nullopt);
        std::vector<ClipboardItem> selection = items("tit");
        auto result = richTextItems("grabbed", rich, selection);
        QCOMPARE(result.size(), std::size_t(3));
        QCOMPARE(result[0].first, QStringLiteral("grabbed"));
        QCOMPARE(result[0].second, rich);
        QCOMPARE(result[1].first, QStringLiteral("text 0"));
        QCOMPARE(result[2].first, QStringLiteral("text 2"));

        // With empty grabbed text its entry disappears, even though rich text is still passed for
        // it, and the first item moves to the front.
        result = richTextItems("", rich, selection);
        QCOMPARE(result.size(), std::size_t(2));
        QCOMPARE(result[0].first, QStringLiteral("text 0"));
    }
};

// Q_OBJECT in a .cpp file needs moc's output included below the class.
QTEST_MAIN(OriginalUpdatedPresentationTest)
#include "tst_OriginalUpdatedPresentation.moc"
