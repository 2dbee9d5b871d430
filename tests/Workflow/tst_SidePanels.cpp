/*
 * Drives ContentViewModel through its side panel editors for notes, history entries and results,
 * and checks what reaches the history, the result versions and the caches. A test fills the
 * fixture's history, calls makeViewModel, opens an editor, changes its draft through sideEditors()
 * and then commits, saves, closes or moves on. Leaving an entry or result editor drops a blank
 * draft, while an explicit save may merge two entries or keep the editor open. History positions
 * count from 0 and new entries go to the end, so the literal indices depend on the order in which
 * entries are added.
 */
#include "WorkflowFixture.h"

#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/DraftInsertion.h"

#include <QTest>
#include <QUrl>

using Mode = ContentViewModel::SidePanelMode;

namespace {

// Builds an entry with an image and no text, the kind that text insertion skips and the clipboard
// editor refuses.
ClipboardItem imageItem(const QString& name)
{
    return ClipboardItem(ClipboardImage::create(QUrl::fromLocalFile("/nonexistent/" + name + ".png"), name, {}, {}, std::nullopt));
}

// The result of create is dereferenced unchecked, so the HTML passed here has to be something it
// accepts.
ClipboardRichText boldRichText()
{
    return *ClipboardRichText::create(std::nullopt, std::nullopt, QByteArrayLiteral("<b>rich</b>"));
}

} // namespace

class tst_SidePanels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void insertionIntoADraft_data()
    {
        // Locations, lengths and carets count UTF-16 units, as QString does. The rows spell out
        // qsizetype because Qt Test requires the type of each value to match its column, and a
        // plain int would not.
        QTest::addColumn<QString>("draft");
        QTest::addColumn<qsizetype>("location");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<qsizetype>("caret");
        // At the end of a non-empty draft the text starts on a new line, so the caret lands at 2 +
        // 1 for the newline + 1 for X = 4. An empty draft gets no newline.
        QTest::newRow("end of a non-empty draft") << "ab" << qsizetype(2) << qsizetype(0) << "ab\nX" << qsizetype(4);
        QTest::newRow("empty draft") << "" << qsizetype(0) << qsizetype(0) << "X" << qsizetype(1);
        // Location 10 is pulled back to the draft's length, 2, and then behaves like the first
        // row, newline included. In the next row -3 is raised to 0.
        QTest::newRow("beyond the end") << "ab" << qsizetype(10) << qsizetype(0) << "ab\nX" << qsizetype(4);
        QTest::newRow("before the start") << "ab" << qsizetype(-3) << qsizetype(0) << "Xab" << qsizetype(1);
        QTest::newRow("middle") << "ab" << qsizetype(1) << qsizetype(0) << "aXb" << qsizetype(2);
        QTest::newRow("selection replaced") << "abcd" << qsizetype(1) << qsizetype(2) << "aXd" << qsizetype(2);
        // Only "cd" is left to replace from location 2, so the length of 9 is cut to 2. Replacing
        // a selection adds no newline, even when it reaches the end of the draft.
        QTest::newRow("selection past the end") << "abcd" << qsizetype(2) << qsizetype(9) << "abX" << qsizetype(3);
        QTest::newRow("whole draft selected") << "ab" << qsizetype(0) << qsizetype(2) << "X" << qsizetype(1);
        // The emoji takes units 1 and 2, so location 2 would split it. The text goes to the end of
        // the draft instead, without the newline of the first row: 4 units + 1 gives caret 5.
        QTest::newRow("inside a surrogate pair") << "a😀b" << qsizetype(2) << qsizetype(0) << "a😀bX" << qsizetype(5);
        // One bad edge is enough to give up the whole selection: nothing is removed, and X is
        // appended behind the 3 units of the draft.
        QTest::newRow("selection ending inside a pair") << "a😀" << qsizetype(0) << qsizetype(2) << "a😀X" << qsizetype(4);
        // The accent at unit 1 belongs to the "e" before it, so location 1 is no character
        // boundary although no surrogate pair is involved. The same holds between CR and LF in the
        // next row.
        QTest::newRow("before a combining mark") << "e\u0301x" << qsizetype(1) << qsizetype(0) << "e\u0301xX" << qsizetype(4);
        QTest::newRow("between CR and LF") << "a\r\nb" << qsizetype(2) << qsizetype(0) << "a\r\nbX" << qsizetype(5);
        // Location 3 lies behind the complete line break and is a valid boundary, so the text goes
        // in there. This is the counterpart to the row above.
        QTest::newRow("after CRLF") << "a\r\nb" << qsizetype(3) << qsizetype(0) << "a\r\nXb" << qsizetype(4);
    }
    void insertionIntoADraft()
    {
        QFETCH(QString, draft);
        QFETCH(qsizetype, location);
        QFETCH(qsizetype, length);
        QFETCH(QString, expected);
        QFETCH(qsizetype, caret);

        const DraftInsertion insertion = DraftInsertion::insert(draft, "X", { location, length });

        QCOMPARE(insertion.draft, expected);
        // The range returned has length 0: a caret behind the inserted text, not a selection of
        // it.
        QCOMPARE(insertion.caret, TextRange({ caret, 0 }));
    }

    void insertionsFollowTheirEditorsMode()
    {
        WorkflowFixture f;
        f.addTexts({ "one", "two" });
        f.clipboard().addOrBump(imageItem("pic"), std::nullopt, false, false);
        ContentViewModel& model = f.makeViewModel();
        model.openNoteEditor(0);
        f.settle();

        // With the note editor open on entry 0, four insertions are refused: two aimed at editors
        // that are not open, one of the image at index 2, and one of index 7, which is outside the
        // history. The exact draft compared below shows that none of them left text behind.
        QCOMPARE(model.insertClipboardItemIntoClipboardEditorDraft(1, {}), std::nullopt);
        QCOMPARE(model.insertClipboardItemIntoUpdatedResultDraft(1, {}), std::nullopt);
        QCOMPARE(model.insertClipboardItemIntoNoteDraft(2, {}), std::nullopt);
        QCOMPARE(model.insertClipboardItemIntoNoteDraft(7, {}), std::nullopt);
        QCOMPARE(model.insertClipboardItemIntoNoteDraft(1, { 0, 0 }), TextRange({ 3, 0 }));
        QCOMPARE(model.sideEditors().noteDraftText(), "two");

        // A selection holding nothing but an image has no text to insert and is refused like a
        // single image.
        model.setSelectedClipboardIndicesInOrder({ 2 });
        QCOMPARE(model.insertSelectedItemsIntoNoteDraft({ 3, 0 }), std::nullopt);
        // Texts are joined by newlines in selection order, not history order, and the image
        // between them is skipped without leaving a blank line. "two\none" has 7 characters and
        // goes to the end of the draft "two" on a new line, so the caret is 3 + 1 + 7 = 11.
        model.setSelectedClipboardIndicesInOrder({ 1, 2, 0 });
        QCOMPARE(model.insertSelectedItemsIntoNoteDraft({ 3, 0 }), TextRange({ 11, 0 }));
        QCOMPARE(model.sideEditors().noteDraftText(), "two\ntwo\none");
    }

    void theNoteEditor()
    {
        WorkflowFixture f;
        f.addTexts({ "one", "two" });
        f.clipboard().setNote("old", 0);
        ContentViewModel& model = f.makeViewModel();

        model.openNoteEditor(0);
        QCOMPARE(model.sideEditors().mode(), Mode::note);
        QCOMPARE(model.sideEditors().noteDraftText(), "old");
        // The caret starts behind the 3 characters of the existing note.
        QCOMPARE(model.sideEditors().selectionRange(), TextRange({ 3, 0 }));
        f.settle();
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int>({ 0 }));
        QVERIFY(!model.hasUnsavedSidePanelChanges());

        // Opening another entry's note saves the first one as typed.
        model.sideEditors().setNoteDraftText("  new note\r\n");
        QVERIFY(model.hasUnsavedSidePanelChanges());
        model.openNoteEditor(1);
        // The blanks and the CRLF must survive: a note is not trimmed or normalized when it is
        // saved, and blankness only decides whether there is a note at all.
        QCOMPARE(f.clipboard().historyNotes(), QStringList({ "  new note\r\n", "" }));
        QCOMPARE(model.sideEditors().noteDraftIndex(), 1);
        f.settle();

        // A note of blanks removes the note.
        model.sideEditors().setNoteDraftText(" \n");
        model.commitNoteDraft();
        QCOMPARE(model.sideEditors().mode(), Mode::detail);
        QCOMPARE(model.sideEditors().noteDraftIndex(), std::nullopt);
        QVERIFY(model.sideEditors().noteDraftText().isEmpty());
        QCOMPARE(f.clipboard().historyNotes()[1], "");

        // Outside the history: nothing opens.
        model.openNoteEditor(5);
        QCOMPARE(model.sideEditors().mode(), Mode::detail);
    }

    // Each row is a draft for entry 0, "one", which carries rich text, and what closing the panel
    // makes of it. Only a real edit is written, and it takes the formatting with it. In the other
    // rows the entry is not rewritten, which shows in the rich text still being there.
    void implicitCommitOfTheClipboardEditor_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<bool>("keepsRichText");
        QTest::newRow("edited") << "one edited" << QStringList({ "one edited", "two", "three" }) << false;
        QTest::newRow("blank") << " \n " << QStringList({ "one", "two", "three" }) << true;
        // Closing the panel must not merge entries as a side effect, so a draft equal to entry 1
        // is dropped. Merging is left to the explicit save, tested in
        // saveMergesAnEqualEntryAndSelectsIt.
        QTest::newRow("equal to another entry") << "two" << QStringList({ "one", "two", "three" }) << true;
        QTest::newRow("unchanged") << "one" << QStringList({ "one", "two", "three" }) << true;
    }
    void implicitCommitOfTheClipboardEditor()
    {
        QFETCH(QString, draft);
        QFETCH(QStringList, history);
        QFETCH(bool, keepsRichText);
        WorkflowFixture f;
        // The formatting notice checked below needs this setting as well as rich text on the
        // entry. The rich entry is added before the plain ones so that it has index 0.
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
        f.clipboard().addOrBump(ClipboardItem("one", boldRichText()), std::nullopt, false, false);
        f.addTexts({ "two", "three" });
        ContentViewModel& model = f.makeViewModel();
        model.openClipboardEditor(0);
        QVERIFY(model.clipboardEditorRemovesFormatting());
        model.sideEditors().setClipboardEditorDraftText(draft);

        // No commit or save is called here; closing the panel alone has to settle the draft.
        model.closeSidePanel();

        QCOMPARE(model.sideEditors().mode(), Mode::detail);
        QCOMPARE(model.sideEditors().clipboardEditorIndex(), std::nullopt);
        QCOMPARE(model.sideEditors().selectionRange(), TextRange());
        QCOMPARE(f.historyTexts(), history);
        QCOMPARE(f.clipboard().history().front().richText().has_value(), keepsRichText);
    }

    // Saving "one" as "two" leaves a single "two". The history goes from one, two, three to three,
    // two: the edited entry is gone, and the merged one stands at the end with the note that the
    // old "two" had. Selection and scrolling must use the index after the merge, which is 1 for
    // both the old and the new position.
    void saveMergesAnEqualEntryAndSelectsIt()
    {
        WorkflowFixture f;
        f.addTexts({ "one", "two", "three" });
        f.clipboard().setNote("note of two", 1);
        ContentViewModel& model = f.makeViewModel();
        // The query is set only so that the check below can show that saving clears the search.
        model.historySearch().setQuery("o");
        model.openClipboardEditor(0);
        model.sideEditors().setClipboardEditorDraftText("two");
        QVERIFY(model.clipboardEditorDraftMatchesOtherItem());

        model.saveClipboardEditorDraft();

        QCOMPARE(f.historyTexts(), QStringList({ "three", "two" }));
        QCOMPARE(f.clipboard().historyNotes().back(), "note of two");
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int>({ 1 }));
        QCOMPARE(model.scrollToClipboardIndex(), 1);
        QVERIFY(model.historySearch().query().isEmpty());
        QCOMPARE(model.sideEditors().mode(), Mode::detail);
    }

    void aFailedWriteKeepsTheEditorOpen()
    {
        WorkflowFixture f;
        f.addTexts({ "one", "two" });
        ContentViewModel& model = f.makeViewModel();
        model.openClipboardEditor(1);
        model.sideEditors().setClipboardEditorDraftText("edited");
        // The entry is removed from the history directly while its editor is open, so the save
        // finds nothing at index 1 to write to. The draft is then the only copy of the typed text,
        // which is why the editor has to stay open with it.
        f.clipboard().removeItem(1);

        model.saveClipboardEditorDraft();

        QCOMPARE(model.sideEditors().mode(), Mode::clipboardEditor);
        QCOMPARE(model.sideEditors().clipboardEditorDraftText(), "edited");
        QCOMPARE(f.historyTexts(), QStringList({ "one" }));
    }

    void theClipboardEditorOpensOnlyForTextEntries()
    {
        WorkflowFixture f;
        f.addTexts({ "one" });
        f.clipboard().addOrBump(imageItem("pic"), std::nullopt, false, false);
        ContentViewModel& model = f.makeViewModel();
        model.openNoteEditor(0);
        model.sideEditors().setNoteDraftText("kept");

        // The request is refused because entry 1 is an image, yet the open note is still saved and
        // its editor closed. Settling the open draft therefore does not depend on whether the next
        // editor can open.
        model.openClipboardEditor(1);
        QCOMPARE(model.sideEditors().mode(), Mode::detail);
        QCOMPARE(f.clipboard().historyNotes()[0], "kept");
        model.openClipboardEditor(9);
        QCOMPARE(model.sideEditors().mode(), Mode::detail);

        model.openClipboardEditor(0);
        QCOMPARE(model.sideEditors().mode(), Mode::clipboardEditor);
        QCOMPARE(model.sideEditors().clipboardEditorDraftText(), "one");
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int>({ 0 }));
        // An unchanged draft may be saved; what blocks saving an entry is a blank draft, and a
        // lone tab counts as blank.
        QVERIFY(model.sideEditors().canSave());
        model.sideEditors().setClipboardEditorDraftText("\t");
        QVERIFY(!model.sideEditors().canSave());
    }

    void aRowClickKeepsTheOpenEditor()
    {
        WorkflowFixture f;
        f.addTexts({ "one", "two" });
        ContentViewModel& model = f.makeViewModel();
        model.openClipboardEditor(0);
        model.sideEditors().setClipboardEditorDraftText("one!");

        // The click moves the selection to entry 1 while the draft stays tied to entry 0. The
        // commit must go by the editor's own index; going by the selection would overwrite "two".
        model.clickClipboardItem(1, false, false);
        f.settle();

        QCOMPARE(model.sideEditors().mode(), Mode::clipboardEditor);
        QCOMPARE(model.sideEditors().clipboardEditorIndex(), 0);
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int>({ 1 }));
        model.commitClipboardEditorDraft();
        QCOMPARE(f.historyTexts(), QStringList({ "one!", "two" }));
    }

    void theResultEditorRefusesWhileBusyOrDeferred()
    {
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        // The grabbed text alone is enough to open the result editor, as
        // theResultEditorOnAGrabAlone shows, so the refusals below come from the state set after
        // it.
        model.applyGrabbedText("grab", std::nullopt);
        model.requests().setIsProcessing(true);
        model.openUpdatedResultEditor();
        QCOMPARE(model.sideEditors().mode(), Mode::detail);
        model.requests().setIsProcessing(false);
        model.requests().setUpdatedTextHistory({ "a" });
        // Index 1 is one past the only version, so there is no version for the editor to open on.
        model.requests().setUpdatedTextHistoryIndex(1);
        model.openUpdatedResultEditor();
        QCOMPARE(model.sideEditors().mode(), Mode::detail);
    }

    void theResultEditorOnAGrabAlone()
    {
        WorkflowFixture f;
        ContentViewModel& model = f.makeViewModel();
        model.applyGrabbedText("grab", std::nullopt);
        model.openUpdatedResultEditor();
        QCOMPARE(model.sideEditors().mode(), Mode::updatedResult);
        // There is no result yet, so the draft starts blank and cannot be saved until something is
        // typed.
        QVERIFY(!model.sideEditors().canSave());

        model.sideEditors().setUpdatedResultDraftText("written by hand");
        model.commitUpdatedResultDraft();

        QCOMPARE(model.sideEditors().mode(), Mode::detail);
        // With no version to replace, the commit creates the first one and points the index at it.
        QCOMPARE(model.requests().updatedTextHistory(), QStringList({ "written by hand" }));
        QCOMPARE(model.requests().updatedTextHistoryIndex(), 0);
        QCOMPARE(model.requests().updatedContent(), "written by hand");
    }

    void theResultEditorReplacesTheVersionItOpenedOn()
    {
        WorkflowFixture f;
        f.addTexts({ "one", "two" });
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(0, false, false, false);
        // Advancing the scheduler gives work put off by the selection a chance to run before the
        // versions are set by hand.
        f.scheduler().advance(std::chrono::milliseconds(50));
        model.requests().setUpdatedTextHistory({ "v1", "v2", "v3" });
        model.requests().setUpdatedTextHistoryIndex(1);
        model.requests().setUpdatedContent("v2");
        model.openUpdatedResultEditor();
        QCOMPARE(model.sideEditors().updatedResultDraftText(), "v2");

        // A blank draft is discarded and the versions stay.
        model.sideEditors().setUpdatedResultDraftText("  ");
        model.commitUpdatedResultDraft();
        QCOMPARE(model.requests().updatedTextHistory(), QStringList({ "v1", "v2", "v3" }));

        model.openUpdatedResultEditor();
        model.sideEditors().setUpdatedResultDraftText("v2 edited");
        model.commitUpdatedResultDraft();
        // The edit replaces version 1 in place. It is not appended, and the index and the later
        // "v3" stay as they were.
        QCOMPARE(model.requests().updatedTextHistory(), QStringList({ "v1", "v2 edited", "v3" }));
        QCOMPARE(model.requests().updatedTextHistoryIndex(), 1);
        QCOMPARE(model.requests().updatedContent(), "v2 edited");
        // The cache is keyed by the selected entries themselves, so the key is built from the
        // history item and not from its index. The cached versions must match the visible ones, or
        // coming back to this entry could bring up the old text.
        const ClipboardSelectionKey owner { { f.clipboard().history()[0] } };
        QCOMPARE(model.requests().updatedTextCache().value(owner).history, QStringList({ "v1", "v2 edited", "v3" }));
    }

    void aResultEditForASelectionNoLongerLoadedOnlyTouchesTheCaches()
    {
        WorkflowFixture f;
        f.addTexts({ "one", "two" });
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(0, false, false, false);
        f.scheduler().advance(std::chrono::milliseconds(50));
        model.requests().setUpdatedTextHistory({ "v1" });
        model.requests().setUpdatedTextHistoryIndex(0);
        model.requests().setUpdatedContent("v1");
        model.openUpdatedResultEditor();
        model.sideEditors().setUpdatedResultDraftText("v1 edited");

        // Selecting another entry leaves the result editor open, so its draft now belongs to a
        // selection that is no longer shown. The commit has to reach that first entry through what
        // was remembered when the editor opened.
        model.selectClipboardItem(1, false, false, false);
        f.scheduler().advance(std::chrono::milliseconds(50));
        QCOMPARE(model.sideEditors().mode(), Mode::updatedResult);
        model.commitUpdatedResultDraft();

        // Entry 1 has no result of its own; "v1 edited" showing up here would mean the edit went
        // to the wrong entry.
        QVERIFY(model.requests().updatedContent().isEmpty());
        QVERIFY(model.requests().updatedTextHistory().isEmpty());
        const ClipboardItems first { f.clipboard().history()[0] };
        QCOMPARE(model.requests().updatedTextCache().value(ClipboardSelectionKey { first }).history, QStringList({ "v1 edited" }));
        // The persisted cache has its own key, which RequestRunner derives from the items. The
        // iterator is dereferenced directly, so the commit must have created or updated that
        // record.
        QCOMPARE(model.requests().persistedSelectionCache().find(RequestRunner::persistedSelectionKey(first))->history,
                 QStringList({ "v1 edited" }));
    }

    void manualEntriesStayBlankOnlyUntilLeft()
    {
        WorkflowFixture f;
        f.addTexts({ "one" });
        ContentViewModel& model = f.makeViewModel();

        // The second call reuses the blank entry of the first: there is at most one, and
        // emptyClipboardDraftIndex points at it.
        model.addManualClipboardItem();
        model.addManualClipboardItem();
        QCOMPARE(f.historyTexts(), QStringList({ "one", "" }));
        QCOMPARE(model.emptyClipboardDraftIndex(), 1);
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int>({ 1 }));
        // The source context is optional, so its presence is checked before it is dereferenced in
        // the next comparison.
        QVERIFY(f.clipboard().historySourceContexts()[1]);
        QCOMPARE(*f.clipboard().historySourceContexts()[1], ClipboardSourceContext::manuallyCreated());

        // Leaving it by a row click removes it.
        model.selectClipboardItem(0, false, false, true);
        QCOMPARE(f.historyTexts(), QStringList({ "one" }));
        QCOMPARE(model.emptyClipboardDraftIndex(), std::nullopt);
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int>({ 0 }));

        // Text written into it keeps it.
        model.addManualClipboardItem();
        model.openClipboardEditor(1);
        model.sideEditors().setClipboardEditorDraftText("typed");
        model.commitClipboardEditorDraft();
        // Once text is written, the entry stops counting as the blank draft, and the selection
        // change that follows no longer removes it.
        QCOMPARE(model.emptyClipboardDraftIndex(), std::nullopt);
        model.selectClipboardItem(0, false, false, true);
        QCOMPARE(f.historyTexts(), QStringList({ "one", "typed" }));
    }

    void aResultWrittenIntoTheBlankEntryKeepsIt()
    {
        WorkflowFixture f;
        f.addTexts({ "one" });
        ContentViewModel& model = f.makeViewModel();
        model.addManualClipboardItem();

        // A blank result does not count as content: the entry remains the blank draft and would
        // still be removed on leaving. "answer" turns it into an ordinary entry, the same effect
        // as typing in the editor.
        model.writeResult(" \n", 1);
        QCOMPARE(model.emptyClipboardDraftIndex(), 1);
        model.writeResult("answer", 1);
        QCOMPARE(model.emptyClipboardDraftIndex(), std::nullopt);
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int>({ 1 }));
        model.selectClipboardItem(0, false, false, true);
        QCOMPARE(f.historyTexts(), QStringList({ "one", "answer" }));
    }

    // The rows start from a grab, a selection with a note being edited, and a blank manual entry.
    // All must end in the same empty context with the history one, two, which for the last row
    // means that the blank entry at index 2 is removed.
    void clearingTheContext_data()
    {
        QTest::addColumn<QString>("grab");
        QTest::addColumn<bool>("blankEntry");
        QTest::addColumn<bool>("openNote");
        QTest::newRow("grab") << "grabbed" << false << false;
        QTest::newRow("selection with an open note") << "" << false << true;
        QTest::newRow("blank entry") << "" << true << false;
    }
    void clearingTheContext()
    {
        QFETCH(QString, grab);
        QFETCH(bool, blankEntry);
        QFETCH(bool, openNote);
        WorkflowFixture f;
        f.addTexts({ "one", "two" });
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(1, false, false, false);
        if (blankEntry)
            model.addManualClipboardItem();
        if (!grab.isEmpty())
            model.applyGrabbedText(grab, std::nullopt);
        if (openNote) {
            model.openNoteEditor(0);
            f.settle();
            // The draft is never committed by the test; clearing the context has to save it, which
            // the note comparison below checks.
            model.sideEditors().setNoteDraftText("saved on the way");
        }

        model.clearCurrentContext();
        f.scheduler().advance(std::chrono::milliseconds(50));

        QCOMPARE(f.historyTexts(), QStringList({ "one", "two" }));
        QCOMPARE(f.clipboard().historyNotes()[0], openNote ? "saved on the way" : "");
        QCOMPARE(model.sideEditors().mode(), Mode::detail);
        QVERIFY(model.grabbedText().isEmpty());
        QVERIFY(model.selectedClipboardIndicesInOrder().empty());
        QVERIFY(model.originalText().isEmpty());
    }

    // Unsaved and savable are separate answers. An unchanged draft is savable but not unsaved; a
    // blank entry or result is unsaved but not savable. An empty note is both, because saving it
    // removes the note.
    void unsavedChangesAndSaving_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("note unchanged") << Mode::note << "note" << false << true;
        QTest::newRow("note emptied") << Mode::note << "" << true << true;
        QTest::newRow("entry unchanged") << Mode::clipboardEditor << "one" << false << true;
        QTest::newRow("entry blank") << Mode::clipboardEditor << " " << true << false;
        QTest::newRow("result unchanged") << Mode::updatedResult << "result" << false << true;
        QTest::newRow("result changed") << Mode::updatedResult << "result!" << true << true;
        QTest::newRow("result blank") << Mode::updatedResult << "\n" << true << false;
    }
    void unsavedChangesAndSaving()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, draft);
        QFETCH(bool, unsaved);
        QFETCH(bool, canSave);
        WorkflowFixture f;
        f.addTexts({ "one" });
        f.clipboard().setNote("note", 0);
        ContentViewModel& model = f.makeViewModel();
        model.applyGrabbedText("grab", std::nullopt);
        model.requests().setUpdatedContent("result");
        // With no editor open both answers are no, even though a grab and a result are present.
        QVERIFY(!model.hasUnsavedSidePanelChanges());
        QVERIFY(!model.sideEditors().canSave());
        if (mode == Mode::note) {
            model.openNoteEditor(0);
            model.sideEditors().setNoteDraftText(draft);
        } else if (mode == Mode::clipboardEditor) {
            model.openClipboardEditor(0);
            model.sideEditors().setClipboardEditorDraftText(draft);
        } else {
            model.openUpdatedResultEditor();
            model.sideEditors().setUpdatedResultDraftText(draft);
        }

        QCOMPARE(model.hasUnsavedSidePanelChanges(), unsaved);
        QCOMPARE(model.sideEditors().canSave(), canSave);
    }

    void theFormattingNoticeNeedsRichTextAndTheSetting()
    {
        WorkflowFixture f;
        f.clipboard().addOrBump(ClipboardItem("one", boldRichText()), std::nullopt, false, false);
        f.addTexts({ "plain" });
        ContentViewModel& model = f.makeViewModel();
        model.openClipboardEditor(0);
        // The entry has rich text, so the missing notice comes from the setting alone. The test
        // relies on the setting being off at this point, although an earlier test turns it on in
        // the shared store.
        QVERIFY(!model.clipboardEditorRemovesFormatting());
        AppSettingsStore::shared().setRichTextSupportEnabled(true);
        // The editor was not reopened: the notice is worked out from the current setting on each
        // call, not fixed when the editor opens.
        QVERIFY(model.clipboardEditorRemovesFormatting());
        model.openClipboardEditor(1);
        QVERIFY(!model.clipboardEditorRemovesFormatting());
    }

    void draftsKeepTheirCharacters()
    {
        WorkflowFixture f;
        // The text mixes CRLF, a no-break space, the Unicode line and paragraph separators, a lone
        // CR and trailing blanks, all of which a text editor's conversion could easily normalize.
        // They have to pass unchanged through both opening and saving.
        const QString text = QStringLiteral("a\r\nb\u00A0c\u2028d\u2029e\rf  ");
        f.addTexts({ text, "other" });
        ContentViewModel& model = f.makeViewModel();
        model.openClipboardEditor(0);
        QCOMPARE(model.sideEditors().clipboardEditorDraftText(), text);
        // The replacement makes a real edit, since an unchanged draft would not show that saving
        // keeps the characters. "c" occurs once in the text, so nothing else changes.
        model.sideEditors().setClipboardEditorDraftText(QString(text).replace("c", "see"));

        model.saveClipboardEditorDraft();

        QCOMPARE(f.historyTexts().front().toUtf8(), QString(text).replace("c", "see").toUtf8());
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_SidePanels)
#include "tst_SidePanels.moc"
