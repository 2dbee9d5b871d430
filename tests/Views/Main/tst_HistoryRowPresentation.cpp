/*
 * Checks what a row of the clipboard history shows: preview and size texts, rich previews, button
 * looks, accessible name, menu, background, icon contrast, and the layout and texts of the list
 * around it. Table-driven checks pair a _data slot, which fills the rows, with the slot of the
 * same name, which fetches one row and compares. Some build a RowState or ClipboardItem by hand;
 * others fill the clipboard of a WorkflowFixture first and then make the view model that the
 * presentation functions read. Rich previews need two calls: one starts the rendering, and
 * another, after the ready signal, gets the result.
 */
#include "TestPalettes.h"
#include "WorkflowFixture.h"

#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Model/ClipboardRichText.h"
#include "Views/Main/HistoryColumnPresentation.h"
#include "Views/Main/HistoryListModel.h"
#include "Views/Main/HistoryRichPreviews.h"
#include "Views/Main/HistoryRowPresentation.h"
#include "Views/Components/SymbolColor.h"
#include "Workflow/ContentViewModel.h"

#include <QImage>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace HistoryRowPresentation;

// Qt Test stores table cells by their meta type, so the types used as columns below are declared
// to it here. The macro specialises a Qt template and has to stand at global scope, outside the
// anonymous namespace.
Q_DECLARE_METATYPE(RowState)
Q_DECLARE_METATYPE(IconLook)
Q_DECLARE_METATYPE(ClipboardItem)

namespace {

// One character to the reader but several QChar units, so it tells counting by character from
// counting by QString::size(): 99 letters plus this make 100 characters, yet a QString longer than
// 100.
const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");

// An image entry whose thumbnail is there already: nothing is made in the background.
ClipboardItem imageItem(const QString& readText = {}, const QStringList& labels = {})
{
    // QImage leaves the pixels of a new image uninitialised; the fill below gives them a defined
    // value before the thumbnail is handed over.
    QImage thumbnail(4, 4, QImage::Format_RGB32);
    thumbnail.fill(Qt::blue);
    return ClipboardItem(ClipboardImage::create(QUrl::fromLocalFile("/nonexistent/blue.png"), "b1ue", readText, labels, thumbnail));
}

} // namespace

// Each slot that needs a model builds its own WorkflowFixture, so history, selection and open
// editors do not carry over from one table row to the next. The default locale set in
// initTestCase() holds for the whole run, and the grouped size "1,234 chars" depends on it.
class tst_HistoryRowPresentation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Counts are grouped as the locale groups them: one locale whatever the machine's.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The rows sit on both sides of the limit of 100 characters. The count is that of the whole
    // text, not of the preview: 101 letters give a preview of 100, a count of 101 and the
    // truncated flag.
    void textPreview_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("size");
        QTest::newRow("100 characters") << QString(100, 'a') << QString(100, 'a') << false << 100 << "100 chars";
        QTest::newRow("101 characters") << QString(101, 'a') << QString(100, 'a') << true << 101 << "101 chars";
        QTest::newRow("a family is one character") << QString(99, 'a') + family << QString(99, 'a') + family << false << 100
                                                   << "100 chars";
        // 99 letters, the family and "b" are 101 characters, so the preview ends right after the
        // family. A cut at 100 QChar units would leave only the first unit of the family behind
        // the letters.
        QTest::newRow("the cut keeps a family whole") << QString(99, 'a') + family + "b" << QString(99, 'a') + family << true
                                                      << 101 << "101 chars";
        QTest::newRow("digits grouped") << QString(1234, 'x') << QString(100, 'x') << true << 1234 << "1,234 chars";
        // Empty text is a valid entry: it has an empty preview, is not truncated and still gets a
        // size text, "0 chars".
        QTest::newRow("empty") << QString() << QString() << false << 0 << "0 chars";
    }
    void textPreview()
    {
        QFETCH(QString, text);
        QFETCH(QString, preview);
        QFETCH(bool, truncated);
        QFETCH(int, count);
        QFETCH(QString, size);
        const ClipboardItem item(text);
        const ClipboardItemDisplay display = makeDisplay(item);
        QCOMPARE(display.previewText, preview);
        QCOMPARE(display.isTruncated, truncated);
        QCOMPARE(display.characterCount, count);
        QCOMPARE(sizeText(item, display), size);
        // An item of text alone has no rich preview to offer, so the optional stays empty.
        QVERIFY(!display.richPreviewText);
    }

    // Rendering another program's rich text can take long: a row shows its plain preview at once,
    // and its rich one when the worker has made it, for its own cache entry only.
    void richPreviewOnlyWithTheSettingAndItsOwnCacheEntry()
    {
        // The setting is switched on and the history filled before the view model is made. The
        // text goes in first and gets index 0, the image after it gets index 1; the calls below
        // rely on these positions.
        WorkflowFixture f;
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
        // 15 characters and 120 more make 135, past the limit of 100, so the rich preview has to
        // be cut as well. The HTML below reads as the same text once its tags are gone.
        const QString text = "Bold and plain " + QString(120, 'z');
        const auto rich = ClipboardRichText::create(std::nullopt, std::nullopt,
                                                  QByteArray("<p><b>Bold</b> and plain ") + QByteArray(120, 'z') + "</p>");
        f.clipboard().addOrBump(ClipboardItem(text, rich), std::nullopt, false, false);
        f.clipboard().addOrBump(imageItem(), std::nullopt, false, false);
        ContentViewModel& model = f.makeViewModel();
        HistoryRichPreviews previews;
        QSignalSpy ready(&previews, &HistoryRichPreviews::ready);

        // Kept by value, as the cache is cleared further down and the plain preview is still
        // compared after that.
        const ClipboardItemDisplay plain = cachedDisplay(model, 0, false, previews);
        QVERIFY(!plain.richPreviewText);
        QVERIFY(!cachedDisplay(model, 0, true, previews).richPreviewText);
        // One rendering for two calls: the call without rich text started none, and the call with
        // it started one and returned before it was done.
        QCOMPARE(previews.renderCount(), 1);
        QTRY_COMPARE(ready.count(), 1);
        // The row cached a moment ago has no rich preview in it. Clearing the cache makes the next
        // call build the row again, now that the rendering is ready.
        model.clipboardDisplayCache().clear();
        const ClipboardItemDisplay& shown = cachedDisplay(model, 0, true, previews);
        QVERIFY(shown.richPreviewText);
        QCOMPARE(shown.richPreviewText->string(), text.left(100));
        QCOMPARE(shown.previewText, plain.previewText);
        // The cache was empty before this one call, so it holds a single entry. Its key joins the
        // history index with the rich text flag, which keeps the plain and the rich form of a row
        // apart.
        QCOMPARE(model.clipboardDisplayCache().size(), 1);
        QVERIFY(model.clipboardDisplayCache().contains({ 0, true }));

        // An image is described as "Image" instead of by a character count, and asking for its row
        // with rich text on starts no rendering: the count stays at 1.
        const ClipboardItem& image = model.clipboardHistorySnapshot()[1];
        QCOMPARE(sizeText(image, cachedDisplay(model, 1, true, previews)), QString("Image"));
        QCOMPARE(previews.renderCount(), 1);
    }

    // A history change empties the rows' cache; an entry's rich preview is rendered once all the
    // same, again only when its text changes, and forgotten once its row is not shown.
    void richPreviewsRenderOncePerEntry()
    {
        WorkflowFixture f;
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
        const auto rich = ClipboardRichText::create(std::nullopt, std::nullopt, QByteArray("<p><b>bold</b> words</p>"));
        f.clipboard().addOrBump(ClipboardItem("bold words", rich), std::nullopt, false, false);
        ContentViewModel& model = f.makeViewModel();
        HistoryRichPreviews previews;
        QSignalSpy ready(&previews, &HistoryRichPreviews::ready);
        // Previews are looked up by the entry's id, not by its index. The id and the item are
        // taken from the snapshots at the same position, so they belong together.
        const QUuid id = model.clipboardHistoryIDSnapshot()[0];
        const ClipboardItem item = model.clipboardHistorySnapshot()[0];

        // The first request finds nothing and returns empty, but it starts the rendering that the
        // ready signal reports.
        QVERIFY(!previews.preview(id, item));
        QTRY_COMPARE(ready.count(), 1);
        // Each pass empties the row cache and has the row built anew. The rich preview is there at
        // once each time, so it comes from HistoryRichPreviews and not from the row cache.
        for (int change = 0; change < 3; ++change) {
            model.clipboardDisplayCache().clear();
            QVERIFY(cachedDisplay(model, 0, true, previews).richPreviewText);
        }
        QCOMPARE(previews.renderCount(), 1);

        // Same id and same rich content, but the text has one more character. The held rendering
        // was made for "bold words", so it is not handed out for the edited item and a second one
        // starts.
        const ClipboardItem edited("bold words!", rich);
        QVERIFY(!previews.preview(id, edited));
        QCOMPARE(previews.renderCount(), 2);
        QTRY_COMPARE(ready.count(), 2);
        // The signal also comes for a rendering without a usable result. The rich content still
        // reads "bold words", which differs from "bold words!", so the answer stays empty and the
        // row keeps its plain preview.
        QCOMPARE(previews.preview(id, edited), std::nullopt); // no rendering matches the edited text

        // No id is kept, so the next request for the entry is treated as new: it returns empty and
        // raises the count from 2 to 3.
        previews.keepOnly({});
        QVERIFY(!previews.preview(id, item));
        QCOMPARE(previews.renderCount(), 3);
    }

    // The shortcut hint appears on the row that a shortcut would act on: the only selected one,
    // with no grabbed text but blanks. An open panel changes its own button to a "Save" tip in
    // orange. History entries 0 and 1 have no note and entry 2 has one, as set up in buttons().
    void buttons_data()
    {
        QTest::addColumn<QString>("grab");
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("panel"); // "", "note" or "editor", open for the row
        QTest::addColumn<QString>("noteTip");
        QTest::addColumn<int>("noteTint");
        QTest::addColumn<QString>("editTip");
        QTest::addColumn<int>("editTint");
        QTest::addColumn<QString>("starTip");
        const int secondary = int(Tint::secondary);
        const int accent = int(Tint::accent);
        const int orange = int(Tint::orange);
        QTest::newRow("unselected") << "" << QList<int> { 1 } << 0 << "" << "Add note" << secondary << "Edit clipboard item"
                                    << secondary << "Star this item";
        QTest::newRow("the one selected row") << "" << QList<int> { 0 } << 0 << "" << "Add note (Ctrl+Shift+N)" << secondary
                                              << "Edit clipboard item (Ctrl+E)" << secondary << "Star this item";
        QTest::newRow("a grab hides the suffixes") << "grabbed" << QList<int> { 0 } << 0 << "" << "Add note" << secondary
                                                   << "Edit clipboard item" << secondary << "Star this item";
        // A grab of nothing but white space counts as no grab, so the hints stay.
        QTest::newRow("a blank grab does not") << " \n" << QList<int> { 0 } << 0 << "" << "Add note (Ctrl+Shift+N)"
                                               << secondary << "Edit clipboard item (Ctrl+E)" << secondary << "Star this item";
        // With two rows selected neither gets the hints. The star tip speaks of the selected
        // items, while the note and edit tips still speak of one item.
        QTest::newRow("in a selection of two") << "" << QList<int> { 0, 1 } << 0 << "" << "Add note" << secondary
                                               << "Edit clipboard item" << secondary << "Star selected items";
        QTest::newRow("with a note") << "" << QList<int> { 1 } << 2 << "" << "Edit note" << accent << "Edit clipboard item"
                                     << secondary << "Star this item";
        QTest::newRow("its note open") << "" << QList<int> { 2 } << 2 << "note" << "Save note (Ctrl+Shift+N)" << orange
                                       << "Edit clipboard item (Ctrl+E)" << secondary << "Star this item";
        // The edit button becomes a save button without a hint, while the note button of the same
        // row keeps its own.
        QTest::newRow("its editor open") << "" << QList<int> { 1 } << 1 << "editor" << "Add note (Ctrl+Shift+N)" << secondary
                                         << "Save clipboard item" << orange << "Star this item";
        // The editor belongs to entry 1, which is also the selected one, while the looks are taken
        // for row 0. That row must show neither the save tip nor the orange tint.
        QTest::newRow("another row's editor open") << "" << QList<int> { 1 } << 0 << "editor" << "Add note" << secondary
                                                   << "Edit clipboard item" << secondary << "Star this item";
    }
    // The order is fixed: texts and note go into the clipboard before the view model is made, the
    // grab and the selection follow, and a panel is opened last. rowState() then gathers all of it
    // into one value, from which the button functions work without the model.
    void buttons()
    {
        QFETCH(QString, grab);
        QFETCH(QList<int>, selection);
        QFETCH(int, row);
        QFETCH(QString, panel);
        QFETCH(QString, noteTip);
        QFETCH(int, noteTint);
        QFETCH(QString, editTip);
        QFETCH(int, editTint);
        QFETCH(QString, starTip);
        WorkflowFixture f;
        f.addTexts({ "zero", "one", "two" });
        f.clipboard().setNote("a note", 2);
        ContentViewModel& model = f.makeViewModel();
        model.setGrabbedText(grab);
        model.setSelectedClipboardIndicesInOrder(std::vector<int>(selection.begin(), selection.end()));
        if (panel == "note") {
            model.sideEditors().openNote(row, QString());
        } else if (panel == "editor") {
            // The editor is opened for entry 1 whatever row is looked at, which lets one table row
            // check the editor's own row and another check its neighbour.
            model.sideEditors().openClipboardEditor(1, QString());
        }

        const RowState state = rowState(model, row, false);
        QCOMPARE(noteButton(state).toolTip, noteTip);
        QCOMPARE(int(noteButton(state).tint), noteTint);
        QCOMPARE(editButton(state).toolTip, editTip);
        QCOMPARE(int(editButton(state).tint), editTint);
        // The three entries are texts, so editing is possible in each of these states, with the
        // editor open as well.
        QVERIFY(editButton(state).enabled);
        QCOMPARE(starButton(state).toolTip, starTip);
    }

    // Covers looks that the table in buttons() leaves out: an image, a starred row and the delete
    // and source buttons. The starred state is not read from the history but passed as the last
    // argument of rowState().
    void imageAndStarredRows()
    {
        WorkflowFixture f;
        f.addTexts({ "text" });
        f.clipboard().addOrBump(imageItem(), std::nullopt, false, false);
        ContentViewModel& model = f.makeViewModel();
        model.setSelectedClipboardIndicesInOrder({ 1 });

        // The image is the only selected row, which adds a shortcut hint to the edit tip of a text
        // row. Here the button is disabled and its tip gives the reason instead.
        const RowState image = rowState(model, 1, true);
        QCOMPARE(editButton(image), (IconLook { "pencil.line", 12, Tint::secondary, 0.35, false, "Images can't be edited" }));
        QCOMPARE(starButton(image), (IconLook { "star.fill", 10, Tint::accent, 1, true, "Unstar this item" }));
        QCOMPARE(starButton(rowState(model, 0, false)), (IconLook { "star", 10, Tint::secondary, 0.7, true, "Star this item" }));
        QCOMPARE(deleteButton(), (IconLook { "xmark.circle.fill", 10, Tint::secondary, 0.7, true, "Delete this item" }));
        QCOMPARE(starHelpText(true, true), QString("Unstar selected items"));
        QCOMPARE(sourceButtonOpacity(false), 0.65);
        QCOMPARE(sourceButtonToolTip(nullptr), QString("Show source context"));
    }

    // The name is built in a fixed order: the content, then "starred", then "has note", joined by
    // commas. An image starts with "Image" and adds its read text or its labels after a colon if
    // it has either.
    void accessibleNames_data()
    {
        QTest::addColumn<ClipboardItem>("item");
        QTest::addColumn<bool>("starred");
        QTest::addColumn<bool>("noted");
        QTest::addColumn<QString>("name");
        const ClipboardItem hello(QStringLiteral("Hello"));
        QTest::newRow("text") << hello << false << false << "Hello";
        QTest::newRow("starred") << hello << true << false << "Hello, starred";
        QTest::newRow("with a note") << hello << false << true << "Hello, has note";
        QTest::newRow("starred with a note") << hello << true << true << "Hello, starred, has note";
        // Line breaks, tabs and runs of spaces each become one space and the trailing space goes,
        // so the name is a single line.
        QTest::newRow("lines join on one") << ClipboardItem("first line\n  second\tline ") << false << false
                                           << "first line second line";
        // The text has 99 letters, the family and four more letters, 103 characters in all. The
        // first 100 are kept with the family whole, and an ellipsis marks the cut.
        QTest::newRow("long text cut after 100 characters")
            << ClipboardItem(QString(99, 'a') + family + "tail") << false << false << QString(99, 'a') + family + QString(QChar(0x2026));
        // This image has both read text and a label, and the read text wins: "document" does not
        // appear in the name.
        QTest::newRow("image with read text") << imageItem("Invoice\n42", { "document" }) << false << false << "Image: Invoice 42";
        QTest::newRow("image with labels") << imageItem({}, { "cat", "sofa" }) << true << false << "Image: cat, sofa, starred";
        QTest::newRow("image without either") << imageItem() << false << true << "Image, has note";
    }
    // RowState is filled by hand, so no view model is needed. The image flag comes from the item
    // itself, so the item and its row cannot disagree.
    void accessibleNames()
    {
        QFETCH(ClipboardItem, item);
        QFETCH(bool, starred);
        QFETCH(bool, noted);
        QFETCH(QString, name);
        RowState row;
        row.isImage = item.isImage();
        row.isPinned = starred;
        row.hasNote = noted;
        QCOMPARE(accessibleName(item, row), name);
    }

    // The menu names the row's buttons as their tooltips do, without the shortcut hints.
    void menuEntries_data()
    {
        QTest::addColumn<RowState>("row");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("editable");
        RowState plain;
        // As a command target this row's tooltips would carry the shortcut hints; the menu must
        // give it the same texts as the plain row.
        RowState target;
        target.isCommandTarget = true;
        RowState starredImage;
        starredImage.isImage = true;
        starredImage.isPinned = true;
        starredImage.hasNote = true;
        // An open note turns the entry into "Save note" and the selection changes the star entry
        // to "Star selected items". Deleting still names one item, even in a selection of several.
        RowState noteOpenInSelection;
        noteOpenInSelection.isNoteOpen = true;
        noteOpenInSelection.isInMultiSelection = true;
        const QString remove = "Delete this item";
        const QString source = "Show source context";
        QTest::newRow("a text row") << plain << QStringList { "Add note", "Edit clipboard item", "Star this item", remove, source } << true;
        QTest::newRow("the command target") << target << QStringList { "Add note", "Edit clipboard item", "Star this item", remove, source }
                                            << true;
        QTest::newRow("a starred image with a note") << starredImage
                                                     << QStringList { "Edit note", "Images can't be edited", "Unstar this item", remove, source }
                                                     << false;
        QTest::newRow("its note open, in a selection")
            << noteOpenInSelection << QStringList { "Save note", "Edit clipboard item", "Star selected items", remove, source } << true;
    }
    // The texts are compared first, as a list, which checks the number of entries and their order
    // along with the wording.
    void menuEntries()
    {
        QFETCH(RowState, row);
        QFETCH(QStringList, texts);
        QFETCH(bool, editable);
        const std::vector<MenuEntry> entries = HistoryRowPresentation::menuEntries(row);
        QStringList shown;
        for (const MenuEntry& entry : entries)
            shown << entry.text;
        QCOMPARE(shown, texts);
        const std::vector<HistoryRowButton> buttons { HistoryRowButton::note, HistoryRowButton::edit, HistoryRowButton::star,
                                                      HistoryRowButton::remove, HistoryRowButton::source };
        // Each table row lists five texts, and the comparison above ends the slot if the entries
        // differ, so i stays within the five buttons. An entry is disabled only if it is the edit
        // entry of a row that cannot be edited.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries[i].button, buttons[i]);
            QCOMPARE(entries[i].enabled, entries[i].button != HistoryRowButton::edit || editable);
        }
    }

    // The first argument alone decides the flag of the result. The second makes the figure
    // stronger in both cases, from 0.22 to 0.32 and from 0.08 to 0.14.
    void backgrounds()
    {
        QCOMPARE(rowBackground(true, true), (Background { true, 0.32 }));
        QCOMPARE(rowBackground(true, false), (Background { true, 0.22 }));
        QCOMPARE(rowBackground(false, true), (Background { false, 0.14 }));
        QCOMPARE(rowBackground(false, false), (Background { false, 0.08 }));
    }

    // Combines each test palette with eight button looks. The looks come from the real button
    // functions, so a changed tint or opacity is checked for contrast without an edit here. The
    // edit button of an image is left out because it is disabled.
    void rowMarksStayVisible_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<IconLook>("look");
        RowState plain;
        RowState marked;
        marked.isPinned = true;
        marked.hasNote = true;
        RowState editing;
        editing.isNoteOpen = true;
        editing.isEditorOpen = true;
        const std::pair<const char*, IconLook> looks[] = {
            { "star", starButton(marked) },          { "no star", starButton(plain) },
            { "has note", noteButton(marked) },      { "no note", noteButton(plain) },
            { "note open", noteButton(editing) },    { "editor open", editButton(editing) },
            { "edit", editButton(plain) },           { "delete", deleteButton() },
        };
        // The palette name and the look name together give each combination its own row name, so a
        // failure tells which theme and which symbol it was.
        for (const auto& [paletteName, palette] : TestPalettes::all()) {
            for (const auto& [lookName, look] : looks)
                QTest::addRow("%s, %s", qPrintable(paletteName), lookName) << palette << look;
        }
    }

    // Every usable symbol of a row, the marks of a starred row or one with a note among them,
    // stands out from the row whether it is selected or not, the list focused or not.
    void rowMarksStayVisible()
    {
        QFETCH(QPalette, palette);
        QFETCH(IconLook, look);
        // The contrast rule is for buttons that can be used, so a disabled look in the table is an
        // error in the data and ends the slot here.
        QVERIFY(look.enabled);
        const QColor symbol = symbolColor(palette, look);
        // The symbol has one colour for all backgrounds of a row, so it must reach the minimum on
        // each of them; a good average is not enough.
        for (const QColor& row : rowColours(palette)) {
            const double contrast = SymbolColor::contrastRatio(symbol, row);
            QVERIFY2(contrast >= SymbolColor::minimumMarkContrast,
                     qPrintable(QStringLiteral("%1 on %2: %3:1").arg(symbol.name(), row.name()).arg(contrast, 0, 'f', 2)));
        }
        // A light theme's accent is darkened at most, never given up for the text colour.
        if (look.tint == Tint::accent && palette == TestPalettes::light())
            QVERIFY(qAbs(symbol.hue() - palette.color(QPalette::Highlight).hue()) <= 3);
    }

    // Expected rows are written in a short form: history index, "#", row number, and "-" if a
    // divider follows. Entries come out in the reverse order of the page, so the highest index is
    // on top. In these cases the number equals the history count less the index: entry 6 of 7 is
    // row 1.
    void pageRows_data()
    {
        QTest::addColumn<QList<int>>("page");
        QTest::addColumn<int>("historyCount");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        QTest::addColumn<QString>("rows");
        QTest::newRow("one page") << QList<int> { 0, 1, 2 } << 3 << false << false << "2#1- 1#2- 0#3";
        QTest::newRow("a single row has no divider") << QList<int> { 0 } << 1 << false << false << "0#1";
        // The bar for the next page comes after the entries. The last entry has no divider even
        // then, as "5#2" shows.
        QTest::newRow("first of several") << QList<int> { 5, 6 } << 7 << false << true << "6#1- 5#2 next";
        QTest::newRow("middle") << QList<int> { 5, 6 } << 7 << true << true << "prev 6#1- 5#2 next";
        // Index 9 is not below the history count of 3 and is dropped. Entry 1 keeps the number 2
        // and, as the last one left, has no divider.
        QTest::newRow("stale indices get no row") << QList<int> { 1, 9 } << 3 << false << false << "1#2";
    }
    void pageRows()
    {
        QFETCH(QList<int>, page);
        QFETCH(int, historyCount);
        QFETCH(bool, previous);
        QFETCH(bool, next);
        QFETCH(QString, rows);
        QStringList shown;
        // Turns the rows into the short form of the table, so one string comparison covers kind,
        // order, numbers and dividers.
        for (const auto& row : HistoryListModel::pageRows(std::vector<int>(page.begin(), page.end()), historyCount, 1, previous, next)) {
            switch (row.kind) {
            case HistoryListModel::Kind::previousPageBar:
                shown << "prev";
                break;
            case HistoryListModel::Kind::nextPageBar:
                shown << "next";
                break;
            case HistoryListModel::Kind::entry:
                shown << QString("%1#%2%3").arg(row.historyIndex).arg(row.rowNumber).arg(row.hasDivider ? "-" : "");
                break;
            }
        }
        QCOMPARE(shown.join(' '), rows);
    }

    // With no rows to show, the search text decides between an empty history and a search without
    // matches; with rows there is no empty state, whatever the search text.
    void columnTexts()
    {
        using namespace HistoryColumnPresentation;
        QCOMPARE(emptyState(0, ""), EmptyState::emptyHistory);
        QCOMPARE(emptyState(0, "x"), EmptyState::noMatches);
        QCOMPARE(emptyState(3, "x"), EmptyState::none);
        QCOMPARE(searchCloseToolTip(""), QString("Hide search"));
        QCOMPARE(searchCloseToolTip("a"), QString("Clear search"));
        QCOMPARE(pinToolTip(true), QString("Unpin window"));
        QCOMPARE(pinSymbol(false), QString("pin"));
        QVERIFY(!isButtonEnabled(false, 0, true));
        // This call and the next differ in the first argument alone, so that argument is what
        // turns the button off.
        QVERIFY(isButtonEnabled(false, 1, false));
        QVERIFY(!isButtonEnabled(true, 1, false));
    }
};

QTEST_MAIN(tst_HistoryRowPresentation)
#include "tst_HistoryRowPresentation.moc"
