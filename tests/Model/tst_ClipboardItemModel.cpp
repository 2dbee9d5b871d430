/*
 * Checks the stored form of a clipboard entry: how a record is repaired, turned back into a live
 * item, and created from one. Most cases start from one fixed text record and change a copy of it,
 * so a row states just the fields that matter. The repair and conversion tables pair the record
 * before the call with the record expected after it, because both calls rewrite the record in
 * place and also report whether they changed it. A manual clock stands at a fixed time during each
 * test, which makes repaired dates predictable, and image cases rely on a real PNG written once at
 * the start.
 */
#include "Model/ClipboardImage.h"
#include "Model/ClipboardItemModel.h"
#include "ManualClock.h"
#include "TemporaryXdg.h"
#include "Platform/Platform.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QTest>

// Makes the record usable as a column type, since test data is stored and fetched by meta type.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ClipboardItemModel)

namespace {

// The fraction of one microsecond exposes a loss of precision: near 7e8 a double still resolves
// steps of about 1.2e-7, so the literal keeps it.
const TimePoint storedDate = Clock::fromSecondsSinceReferenceDate(700000000.000001);
// Differs from storedDate, so a date filled in from the clock can't be mistaken for the one
// already in the record.
const TimePoint now = Clock::fromSecondsSinceReferenceDate(800000000.5);

// The smallest record that needs no repair. The id and date are fixed, so two calls give equal
// records and tests can compare against a fresh one; fields not set here keep their defaults.
ClipboardItemModel textRecord()
{
    ClipboardItemModel record;
    record.id = QUuid::fromString(QStringLiteral("{6f1c8a52-3a7e-4d0c-9b39-2b1f0e5c7a11}"));
    record.date = storedDate;
    record.type = QStringLiteral("text");
    record.textContent = QStringLiteral("hello");
    return record;
}

// Takes the record by value, so the lambda edits a copy and the caller's record stays as it was.
// That lets one base record serve many rows.
template<typename Change>
ClipboardItemModel changed(ClipboardItemModel record, Change change)
{
    change(record);
    return record;
}

// Numbers run from 0: labels(3) gives label0, label1, label2.
QStringList labels(int count, const QString& prefix = QStringLiteral("label"))
{
    QStringList result;
    for (int i = 0; i < count; ++i)
        result << prefix + QString::number(i);
    return result;
}

} // namespace

class tst_ClipboardItemModel : public QObject {
    Q_OBJECT
private:
    TemporaryXdg m_xdg;
    QString m_png;

    // Derives from textRecord() and so shares its id and date. Rows where an image record falls
    // back to text can therefore expect exactly the plain text record. It reads m_png, so it must
    // not be called before initTestCase() has set the path.
    ClipboardItemModel imageRecord() const
    {
        return changed(textRecord(), [this](auto& r) {
            r.type = QStringLiteral("image");
            r.textContent = std::nullopt;
            r.imageDiskPath = m_png;
            r.imageSHA256 = QStringLiteral("ab12");
        });
    }

private Q_SLOTS:
    // Runs once before the other test functions and their data functions. Image records restore
    // only when their file exists, so a real picture has to be on disk first; if saving fails
    // here, the remaining tests don't run.
    void initTestCase()
    {
        m_png = ClipboardImage::imageCacheDirectory().toLocalFile() + QStringLiteral("/stored.png");
        QImage pixels(4, 4, QImage::Format_ARGB32);
        pixels.fill(Qt::red);
        QVERIFY(pixels.save(m_png, "PNG"));
    }

    // Runs before each test and again before each data row, but after the _data function. Rows
    // therefore use the constant now for expected dates instead of reading the clock.
    void init() { Platform::setClock(std::make_unique<ManualClock>(now)); }
    void cleanup() { Platform::setClock(nullptr); }

    void schemaNamesTheAttributesInOrder()
    {
        const auto& names = ClipboardItemModel::schemaMetadata();
        // Size and positions 0, 9, 18 and 23 are pinned together, so adding or moving an attribute
        // across one of these positions shows up here.
        QCOMPARE(names.size(), 24);
        QCOMPARE(names.first(), QStringLiteral("id"));
        QCOMPARE(names.at(9), QStringLiteral("sourceAppName"));
        QCOMPARE(names.at(18), QStringLiteral("sourcePasteboardTypes"));
        QCOMPARE(names.last(), QStringLiteral("imageDetectedLabels"));
    }

    // Each row gives a record, the same record after sanitize(), and the value sanitize() must
    // return. Rows with equal records and false matter as much as the repairs: they show that a
    // normal record isn't reported as changed.
    void sanitize_data()
    {
        QTest::addColumn<ClipboardItemModel>("stored");
        QTest::addColumn<ClipboardItemModel>("expected");
        QTest::addColumn<bool>("wasChanged");
        const auto clean = textRecord();
        QTest::newRow("clean") << clean << clean << false;
        // The type is trimmed and lower-cased, so " TEXT\n" becomes "text".
        QTest::newRow("type in capitals with blanks")
            << changed(clean, [](auto& r) { r.type = QStringLiteral(" TEXT\n"); }) << clean << true;
        // An absent date is replaced by the current time of the manual clock.
        QTest::newRow("date not finite") << changed(clean, [](auto& r) { r.date = std::nullopt; })
                                         << changed(clean, [](auto& r) { r.date = now; }) << true;
        QTest::newRow("blank note") << changed(clean, [](auto& r) { r.noteText = QStringLiteral(" \n "); }) << clean
                                    << true;
        // A note is dropped when it is blank, but one with text keeps its outer spaces, unlike
        // image paths and labels, which are trimmed.
        const auto paddedNote = changed(clean, [](auto& r) { r.noteText = QStringLiteral(" keep this "); });
        QTest::newRow("note with text untouched") << paddedNote << paddedNote << false;
        // Covers three shapes of blank: spaces, a null string, and a list whose single entry is
        // blank. Each must end up absent, not present but empty.
        QTest::newRow("blank source attributes")
            << changed(clean,
                   [](auto& r) {
                       r.sourceAppName = QStringLiteral("  ");
                       r.sourceWindowTitle = QString();
                       r.sourcePasteboardTypes = QStringList { QStringLiteral(" ") };
                   })
            << clean << true;
        // Titles are cut at 400 characters; the 500 here lose the last 100.
        QTest::newRow("long window title cut")
            << changed(clean, [](auto& r) { r.sourceWindowTitle = QString(500, QLatin1Char('w')); })
            << changed(clean, [](auto& r) { r.sourceWindowTitle = QString(400, QLatin1Char('w')); }) << true;
        // Source fields are normalised one by one: the empty list goes, while the application name
        // beside it stays.
        QTest::newRow("empty type list becomes absent")
            << changed(clean,
                   [](auto& r) {
                       r.sourceAppName = QStringLiteral("Editor");
                       r.sourcePasteboardTypes = QStringList();
                   })
            << changed(clean, [](auto& r) { r.sourceAppName = QStringLiteral("Editor"); }) << true;
        const auto normalSource = changed(clean, [](auto& r) {
            r.sourceAppName = QStringLiteral("Editor");
            r.sourcePasteboardTypes = QStringList { QStringLiteral("text/plain") };
        });
        QTest::newRow("normal source untouched") << normalSource << normalSource << false;
        QTest::newRow("padded image path")
            << changed(clean, [](auto& r) { r.imageDiskPath = QStringLiteral(" /tmp/a.png\n"); })
            << changed(clean, [](auto& r) { r.imageDiskPath = QStringLiteral("/tmp/a.png"); }) << true;
        QTest::newRow("blank image path") << changed(clean, [](auto& r) { r.imageDiskPath = QStringLiteral("  "); })
                                          << clean << true;
        QTest::newRow("empty label list") << changed(clean, [](auto& r) { r.imageDetectedLabels = QStringList(); })
                                          << clean << true;
        // The stored list has 120 entries, a padded label followed by a blank, sixty times. Blanks
        // must be dropped before the limit of 50 is applied: cutting first would leave 25 labels,
        // while the expected result is label0 to label49.
        QTest::newRow("sixty labels, some blank")
            << changed(clean,
                   [](auto& r) {
                       QStringList stored;
                       for (const QString& label : labels(60))
                           stored << QStringLiteral(" ") + label << QStringLiteral("  ");
                       r.imageDetectedLabels = stored;
                   })
            << changed(clean, [](auto& r) { r.imageDetectedLabels = labels(50); }) << true;
        // Exactly at the limit nothing is cut, so no change may be reported.
        const auto fiftyLabels = changed(clean, [](auto& r) { r.imageDetectedLabels = labels(50); });
        QTest::newRow("fifty clean labels untouched") << fiftyLabels << fiftyLabels << false;
        // A present but empty recognised text is a valid state and stays, whereas one made of
        // blanks is removed by the next row. New image records are written with the empty form.
        const auto emptyRecognized = changed(clean, [](auto& r) { r.imageRecognizedText = QString(); });
        QTest::newRow("empty recognised text stays") << emptyRecognized << emptyRecognized << false;
        QTest::newRow("blank recognised text")
            << changed(clean, [](auto& r) { r.imageRecognizedText = QStringLiteral(" \t") ; }) << clean << true;
        QTest::newRow("padded recognised text")
            << changed(clean, [](auto& r) { r.imageRecognizedText = QStringLiteral(" Total 12 "); })
            << changed(clean, [](auto& r) { r.imageRecognizedText = QStringLiteral("Total 12"); }) << true;
        // Breaks several fields at once. If the repairs were chained with a short-circuiting "or",
        // the first one to report a change would keep the later ones from running.
        QTest::newRow("every step runs after an earlier change")
            << changed(clean,
                   [](auto& r) {
                       r.type = QStringLiteral("Text");
                       r.date = std::nullopt;
                       r.noteText = QStringLiteral(" ");
                       r.sourceDocument = QStringLiteral(" doc ");
                       r.imageDiskPath = QStringLiteral(" ");
                       r.imageDetectedLabels = QStringList { QStringLiteral(" cat ") };
                       r.imageRecognizedText = QStringLiteral(" ");
                   })
            << changed(clean,
                   [](auto& r) {
                       r.date = now;
                       r.sourceDocument = QStringLiteral("doc");
                       r.imageDetectedLabels = QStringList { QStringLiteral("cat") };
                   })
            << true;
        // These fields are outside the reach of sanitize(), even when padded or empty. The
        // zero-byte HTML is removed later, by toClipboardItem().
        const auto untouchedAttributes = changed(clean, [](auto& r) {
            r.textContent = QStringLiteral("  padded  ");
            r.textHTMLData = QByteArray();
            r.imageSHA256 = QString();
            r.imageThumbnailData = QByteArray("x");
            r.isPinned = true;
        });
        QTest::newRow("text, rich data, hash, thumbnail and pin untouched")
            << untouchedAttributes << untouchedAttributes << false;
    }

    void sanitize()
    {
        QFETCH(ClipboardItemModel, stored);
        QFETCH(ClipboardItemModel, expected);
        // The call edits stored in place, so it has to come before the comparison with expected.
        QTEST(stored.sanitize(), "wasChanged");
        QCOMPARE(stored, expected);
    }

    void sourceContextRoundTrip()
    {
        ClipboardSourceContext context;
        context.appName = QStringLiteral("Editor");
        context.windowTitle = QStringLiteral("notes.txt");
        context.pasteboardTypes = QStringList { QStringLiteral("text/plain") };
        auto record = textRecord();
        record.applySourceContext(context);
        QCOMPARE(record.sourceAppName, std::optional(QStringLiteral("Editor")));
        QCOMPARE(record.sourcePasteboardTypes, std::optional(QStringList { QStringLiteral("text/plain") }));
        QCOMPARE(record.sourceContext(), std::optional(context));
        // Values that are already normal must not be reported as a change.
        QVERIFY(!record.normalizeSourceAttributes());

        // An empty context clears what the earlier one wrote, which brings the record back to its
        // starting state. Reading it then gives no context at all, not an empty one.
        record.applySourceContext(ClipboardSourceContext());
        QCOMPARE(record, textRecord());
        QCOMPARE(record.sourceContext(), std::nullopt);
    }

    // Writing and reading differ on purpose here: applySourceContext() stores the name with its
    // spaces, and sourceContext() trims it on the way out. The field in the record keeps the
    // padding until it is normalised.
    void applyingWritesFieldsUnchanged()
    {
        ClipboardSourceContext raw;
        raw.appName = QStringLiteral("  Editor  ");
        auto record = textRecord();
        record.applySourceContext(raw);
        QCOMPARE(record.sourceAppName, std::optional(QStringLiteral("  Editor  ")));
        QCOMPARE(record.sourceContext()->appName, std::optional(QStringLiteral("Editor")));
        QVERIFY(!record.sourcePasteboardTypes);
    }

    void restoredImage()
    {
        const QString path = ClipboardImage::imageCacheDirectory().toLocalFile() + QStringLiteral("/A.png");
        // A failing check returns from the function at once, so the file is removed by a guard and
        // not by a last statement.
        const auto removeFile = qScopeGuard([&path] { QFile::remove(path); });
        QImage pixels(4, 4, QImage::Format_ARGB32);
        pixels.fill(Qt::red);
        QVERIFY(pixels.save(path, "PNG"));
        // The thumbnail is blue and the file red, so the pixel read below tells which of the two
        // the restored thumbnail came from.
        QImage small(2, 2, QImage::Format_ARGB32);
        small.fill(Qt::blue);
        QByteArray thumbnailPng;
        QBuffer buffer(&thumbnailPng);
        QVERIFY(small.save(&buffer, "PNG"));

        auto record = textRecord();
        record.type = QStringLiteral("image");
        record.textContent = std::nullopt;
        // No path gives no image, and neither does a path whose file is missing, as the next check
        // shows.
        QVERIFY(!record.restoredImage());
        record.imageDiskPath = path + QStringLiteral(".gone");
        QVERIFY(!record.restoredImage());

        record.imageDiskPath = path;
        record.imageThumbnailData = thumbnailPng;
        record.imageRecognizedText = QStringLiteral("Total 12");
        auto image = record.restoredImage();
        QVERIFY(image);
        QCOMPARE(image->diskURL(), std::optional(QUrl::fromLocalFile(path)));
        // A missing hash is returned as an empty string and isn't computed from the file; missing
        // labels likewise come back as an empty list.
        QCOMPARE(image->sha256(), QString());
        QCOMPARE(image->recognizedText(), QStringLiteral("Total 12"));
        QCOMPARE(image->detectedLabels(), QStringList());
        // Restoring leaves the fingerprint at zero and provides no medium picture, although the
        // file itself is readable.
        QVERIFY(image->quickFingerprint().isZero());
        QVERIFY(!image->mediumImage());
        QVERIFY(!image->state().mediumImage());
        QCOMPARE(image->state().thumbnail()->pixelColor(0, 0), QColor(Qt::blue));

        // Bytes that can't be decoded cost the thumbnail alone; the image is still restored with
        // its hash and labels.
        record.imageThumbnailData = QByteArray("not an image");
        record.imageSHA256 = QStringLiteral("ab12");
        record.imageDetectedLabels = QStringList { QStringLiteral("cat") };
        image = record.restoredImage();
        QVERIFY(image);
        QVERIFY(!image->state().thumbnail());
        QCOMPARE(image->sha256(), QStringLiteral("ab12"));
        QCOMPARE(image->detectedLabels(), QStringList { QStringLiteral("cat") });
    }

    // The kind column says which item must come back, with "none" for no item. The expected column
    // is the record after the call, since toClipboardItem() also repairs it: attributes that don't
    // belong to the restored kind are cleared.
    void toClipboardItem_data()
    {
        QTest::addColumn<ClipboardItemModel>("stored");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("wasChanged");
        QTest::addColumn<ClipboardItemModel>("expected");
        const auto text = textRecord();
        const auto image = imageRecord();
        // Still an image record with its hash, but its file doesn't exist.
        const auto gone = changed(image, [](auto& r) { r.imageDiskPath = QStringLiteral("/nonexistent/gone.png"); });
        const auto rich = changed(text, [](auto& r) {
            r.textRTFData = QByteArray("{\\rtf1 hello}");
            r.textHTMLData = QByteArray("<b>hello</b>");
        });

        QTest::newRow("clean text") << text << "text" << false << text;
        QTest::newRow("clean rich text") << rich << "text" << false << rich;
        // Text that is present but empty still counts as text and restores an item. An absent text
        // doesn't, as a later row shows.
        QTest::newRow("blank manual entry keeps its empty text")
            << changed(text, [](auto& r) { r.textContent = QString(); }) << "text" << false
            << changed(text, [](auto& r) { r.textContent = QString(); });
        QTest::newRow("type in capitals") << changed(text, [](auto& r) { r.type = QStringLiteral(" TEXT\n"); })
                                          << "text" << true << text;
        QTest::newRow("text with a leftover image attribute")
            << changed(text, [](auto& r) { r.imageRecognizedText = QStringLiteral("word"); }) << "text" << true << text;
        // With type "text" and a text present, an existing image file doesn't sway the choice; the
        // path is cleared as a leftover.
        QTest::newRow("text with an existing image file")
            << changed(text, [this](auto& r) { r.imageDiskPath = m_png; }) << "text" << true << text;
        // Only the zero-byte format is dropped; the RTF next to it survives.
        QTest::newRow("zero-byte HTML")
            << changed(rich, [](auto& r) { r.textHTMLData = QByteArray(); }) << "text" << true
            << changed(rich, [](auto& r) { r.textHTMLData = std::nullopt; });
        QTest::newRow("clean image") << image << "image" << false << image;
        QTest::newRow("image with text and RTF")
            << changed(image,
                   [](auto& r) {
                       r.textContent = QStringLiteral("hello");
                       r.textRTFData = QByteArray("{\\rtf1 hello}");
                   })
            << "image" << true << image;
        // The type repair has already set the changed flag when the rich data is reached, and the
        // clearing must still run.
        QTest::newRow("rich data cleared after an earlier repair")
            << changed(image,
                   [](auto& r) {
                       r.type = QStringLiteral("Image");
                       r.textHTMLData = QByteArray("<b>x</b>");
                   })
            << "image" << true << image;
        // A new image record holds an empty label list. Repair turns it into an absent one, so
        // this counts as a change.
        QTest::newRow("image with labels as captured")
            << changed(image, [](auto& r) { r.imageDetectedLabels = QStringList(); }) << "image" << true << image;
        // The type says image but the file is gone, so the text is used. The record is rewritten
        // to match: type "text", with path and hash cleared.
        QTest::newRow("image file gone, text kept")
            << changed(gone, [](auto& r) { r.textContent = QStringLiteral("hello"); }) << "text" << true
            << text;
        // When nothing can be restored, the record keeps its type, path and hash, and no change is
        // reported.
        QTest::newRow("image file gone, nothing else") << gone << "none" << false << gone;
        QTest::newRow("text record without text or image")
            << changed(text, [](auto& r) { r.textContent = std::nullopt; }) << "none" << false
            << changed(text, [](auto& r) { r.textContent = std::nullopt; });
        QTest::newRow("unknown type with text")
            << changed(text, [](auto& r) { r.type = QStringLiteral("note"); }) << "text" << true << text;
        QTest::newRow("unknown type with an image file")
            << changed(image, [](auto& r) { r.type = QStringLiteral("note"); }) << "image" << true << image;
        // An unknown type tries text before the image. The empty RTF is removed as well, which
        // leaves the plain text record.
        QTest::newRow("unknown type with text and an image file: text wins")
            << changed(image,
                   [](auto& r) {
                       r.type = QStringLiteral("note");
                       r.textContent = QStringLiteral("hello");
                       r.textRTFData = QByteArray();
                   })
            << "text" << true << text;
        // The reverse fallback: a text record without text becomes an image record because its
        // file exists, and the RTF is cleared with it.
        QTest::newRow("text record without text but with an image file")
            << changed(image,
                   [](auto& r) {
                       r.type = QStringLiteral("text");
                       r.textRTFData = QByteArray("{\\rtf1 x}");
                   })
            << "image" << true << image;
        // The repaired date is kept and reported even though no item results, while the unknown
        // type stays as it was.
        QTest::newRow("unknown type, nothing restorable, repaired date")
            << changed(gone,
                   [](auto& r) {
                       r.type = QStringLiteral("note");
                       r.date = std::nullopt;
                   })
            << "none" << true
            << changed(gone,
                   [](auto& r) {
                       r.type = QStringLiteral("note");
                       r.date = now;
                   });
    }

    void toClipboardItem()
    {
        QFETCH(ClipboardItemModel, stored);
        QFETCH(QString, kind);
        QFETCH(ClipboardItemModel, expected);
        const auto restored = stored.toClipboardItem();
        QTEST(restored.changed, "wasChanged");
        // The conversion has already rewritten stored at this point, so this checks the repair
        // separately from the returned item.
        QCOMPARE(stored, expected);
        // Without an item the checks below would read an empty optional, so these rows end here.
        if (kind == QLatin1String("none")) {
            QVERIFY(!restored.item);
            return;
        }
        QVERIFY(restored.item);
        QCOMPARE(restored.item->isText(), kind == QLatin1String("text"));
        if (restored.item->isText()) {
            QCOMPARE(restored.item->text(), *expected.textContent);
            // Covers plain text too: both sides are then without rich text.
            QCOMPARE(restored.item->richText(), expected.storedRichText());
        } else {
            // The rows that restore an image all point at the PNG from initTestCase().
            QCOMPARE(restored.item->image()->diskURL(), std::optional(QUrl::fromLocalFile(m_png)));
        }
    }

    // A record made from an item takes over the given date and the formats the rich text has. The
    // RTFD slot is left out here and must stay absent, not become an empty array.
    void newRecordOfText()
    {
        const auto richText = ClipboardRichText::create(QByteArray("{\\rtf1 hi}"), std::nullopt, QByteArray("<i>hi</i>"));
        ClipboardSourceContext context;
        context.appName = QStringLiteral("Editor");
        const ClipboardItemModel record(ClipboardItem(QStringLiteral("hi"), richText), context, storedDate);
        QVERIFY(!record.id.isNull());
        QCOMPARE(record.date, std::optional(storedDate));
        QVERIFY(!record.isPinned);
        QCOMPARE(record.type, QStringLiteral("text"));
        QCOMPARE(record.textContent, std::optional(QStringLiteral("hi")));
        QCOMPARE(record.textRTFData, richText->rtfData());
        QVERIFY(!record.textRTFDData);
        QCOMPARE(record.textHTMLData, richText->htmlData());
        QCOMPARE(record.sourceAppName, std::optional(QStringLiteral("Editor")));
        QVERIFY(!record.sourcePasteboardTypes);
        QVERIFY(!record.noteText && !record.imageDiskPath && !record.imageSHA256 && !record.imageDetectedLabels);

        const ClipboardItemModel plain(ClipboardItem(QStringLiteral("hi")), std::nullopt, storedDate);
        QVERIFY(!plain.textRTFData && !plain.textRTFDData && !plain.textHTMLData && !plain.sourceAppName);
        // Each new record gets an id of its own, even for the same text and date.
        QVERIFY(plain.id != record.id);
    }

    void newRecordOfImage()
    {
        QImage pixels(8, 6, QImage::Format_RGB32);
        pixels.fill(Qt::green);
        const auto image = ClipboardImage::create(pixels);
        // The image needs a file on disk, because the conversion back at the end of this test
        // restores from the stored path.
        QVERIFY(image && image->diskURL());
        ClipboardItemModel record(ClipboardItem(image), ClipboardSourceContext(), storedDate);
        QCOMPARE(record.type, QStringLiteral("image"));
        QVERIFY(!record.textContent && !record.textRTFData && !record.textHTMLData);
        QCOMPARE(record.imageDiskPath, std::optional(image->diskURL()->toLocalFile()));
        QCOMPARE(record.imageSHA256, std::optional(image->sha256()));
        // Recognised text and labels are written as present but empty, so these comparisons would
        // fail for absent values.
        QCOMPARE(record.imageRecognizedText, std::optional(QString()));
        QCOMPARE(record.imageDetectedLabels, std::optional(QStringList()));
        QVERIFY(!record.imageThumbnailData);
        QVERIFY(!record.sourceAppName && !record.sourcePasteboardTypes);

        // The labels written at capture count as a repair at the first load.
        const auto restored = record.toClipboardItem();
        QVERIFY(restored.changed);
        QVERIFY(!record.imageDetectedLabels);
        // The restored image is a separate object, yet the items are equal because image items
        // compare by hash.
        QCOMPARE(restored.item, std::optional(ClipboardItem(image)));
        QFile::remove(record.imageDiskPath.value());
    }

    // The two rich text helpers return true only when they removed something, so a second call
    // gives false. The first drops zero-byte formats and keeps the rest; the second drops formats
    // with content too.
    void richAndImageHelpers()
    {
        auto record = textRecord();
        record.textRTFData = QByteArray();
        record.textHTMLData = QByteArray("<b>x</b>");
        QVERIFY(record.removeEmptyRichTextData());
        QVERIFY(!record.textRTFData);
        QCOMPARE(record.textHTMLData, std::optional(QByteArray("<b>x</b>")));
        QVERIFY(!record.removeEmptyRichTextData());
        QVERIFY(record.clearRichTextData());
        QVERIFY(!record.textHTMLData);
        QVERIFY(!record.clearRichTextData());

        record.imageDiskPath = QStringLiteral("/tmp/a.png");
        record.imageThumbnailData = QByteArray("png");
        // The empty values are deliberate: an optional holding an empty string or list isn't equal
        // to an absent one, so clearing must reset these fields for the final comparison to hold.
        record.imageSHA256 = QString();
        record.imageRecognizedText = QString();
        record.imageDetectedLabels = QStringList();
        record.clearImageAttributes();
        QCOMPARE(record, textRecord());
    }
};

QTEST_MAIN(tst_ClipboardItemModel)
#include "tst_ClipboardItemModel.moc"
