/*
 * Exercises the removal and starring of clipboard history entries through ContentViewModel, and
 * checks what the selection, loaded text, cached results, notes and side editors look like
 * afterwards. Each test builds its own WorkflowFixture, fills the history, creates the view model
 * from the fixture and then moves the fixture's scheduler forward by hand, so delayed work runs
 * only where a test says so. Assertions placed before such an advance demand an immediate effect;
 * those after it show that delayed work does not undo it. Entries are addressed by index with 0 as
 * the oldest, so a removal shifts the newer entries down.
 */
#include "WorkflowFixture.h"
#include "StoreFaults.h"

#include "InMemoryUserDefaults.h"
#include "Platform/Directories.h"
#include "Platform/JsonFileUserDefaults.h"
#include "Store/ModelContainer.h"
#include "Platform/Platform.h"
#include "Workflow/ContentViewModel.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace std::chrono_literals;

using Indices = std::vector<int>;
// Lets Indices be the type of a test data column. The macro specializes a Qt template, so it has
// to stand at global scope, ahead of the anonymous namespace below.
Q_DECLARE_METATYPE(Indices)

namespace {

// "t0" … "t9" with the given entries starred, and the selection made in this click order.
ContentViewModel& tenEntries(WorkflowFixture& f, const Indices& pinned, const Indices& selection)
{
    // The stars are set before the view model exists, so it starts from a history that already has
    // them. The model belongs to the fixture: the returned reference is good only as long as f
    // lives and f.destroyViewModel() isn't called.
    f.addNumberedTexts(10);
    f.clipboard().setPinned(true, pinned);
    ContentViewModel& model = f.makeViewModel();
    model.setSelectedClipboardIndicesInOrder(selection);
    // Lets the delayed load of the selection run, so that a test starts from loaded text and not
    // from a load still waiting.
    f.scheduler().advance(50ms);
    return model;
}

// Builds the expected history after a delete: { 5, 8 } gives t0 to t4, t6, t7, t9. The order of
// the given indices has no effect, and an empty list gives all ten texts.
QStringList numberedWithout(const Indices& removed)
{
    QStringList texts;
    for (int i = 0; i < 10; ++i) {
        if (std::find(removed.begin(), removed.end(), i) == removed.end())
            texts << QStringLiteral("t%1").arg(i);
    }
    return texts;
}

// A file that can't be opened reads as empty, so a check that some text is absent also passes when
// the file is missing. Callers need a positive check on the same path first.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the persisted bytes through the installed user defaults and not through the view model, so
// a test can tell the stored cache from the one in memory.
QByteArray storedCache()
{
    return Platform::userDefaults().data(QString::fromLatin1(RequestRunner::persistedSelectionCacheKey));
}

// Shows result versions for the loaded selection, as a finished request does.
void showResults(WorkflowFixture& f, ContentViewModel& model, const QStringList& versions)
{
    // The versions, the index and the shown content are set before the result is cached for the
    // selection, so the cached state is complete. The newest version is the shown one: { "v1",
    // "v2" } gives index 1 and "v2". The list must not be empty, as back() needs an element.
    model.requests().setUpdatedTextHistory(versions);
    model.requests().setUpdatedTextHistoryIndex(int(versions.size()) - 1);
    model.requests().setUpdatedContent(versions.back());
    model.requests().cacheUpdatedContentForSelection();
    f.settle();
}

} // namespace

// Qt Test pairs each slot ending in _data with the slot of the same name and runs the latter once
// per row. Rows therefore share no history or view model, and a new row can be added without
// regard to the others.
class tst_HistoryDeletes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deleteSelection_data()
    {
        QTest::addColumn<Indices>("pinned");
        QTest::addColumn<Indices>("selection");
        QTest::addColumn<Indices>("removed");
        QTest::addColumn<Indices>("selectedAfter");

        // The lowest index really deleted is 5, so the selection lands on 4. The starred 3
        // survives but doesn't count as deleted; otherwise the selection would land on 2.
        QTest::newRow("starred entry stays, the one below the oldest deleted is selected")
            << Indices { 3 } << Indices { 3, 5, 8 } << Indices { 5, 8 } << Indices { 4 };
        QTest::newRow("every selected entry starred: nothing changes")
            << Indices { 2, 4 } << Indices { 2, 4 } << Indices {} << Indices { 2, 4 };
        // There is no index below 0, so the selection stays at 0, which now holds t1.
        QTest::newRow("the oldest alone: the next one takes its index")
            << Indices {} << Indices { 0 } << Indices { 0 } << Indices { 0 };
        // The lowest of 9, 1 and 6 is 1, which gives 0. Taking the first or last clicked entry as
        // the reference would give another index.
        QTest::newRow("click order does not matter") << Indices {} << Indices { 9, 1, 6 } << Indices { 1, 6, 9 }
                                                     << Indices { 0 };
    }

    void deleteSelection()
    {
        QFETCH(Indices, pinned);
        QFETCH(Indices, selection);
        QFETCH(Indices, removed);
        QFETCH(Indices, selectedAfter);
        WorkflowFixture f;
        ContentViewModel& model = tenEntries(f, pinned, selection);
        // Taken before the delete, because the row in which nothing is removed must leave the
        // anchor untouched too.
        const auto anchor = model.selectionAnchorIndex();

        model.deleteSelectedClipboardItems();
        f.scheduler().advance(50ms);

        QCOMPARE(f.historyTexts(), numberedWithout(removed));
        // The view model keeps its own snapshot of the history, which must agree with the
        // clipboard's after the delete.
        QCOMPARE(model.clipboardHistorySnapshot(), f.clipboard().history());
        QCOMPARE(model.selectedClipboardIndicesInOrder(), selectedAfter);
        // When something was removed, an updated index isn't enough: the loaded text must be that
        // of the entry now at this index, which shows that the reload took place.
        if (removed.empty())
            QCOMPARE(model.selectionAnchorIndex(), anchor);
        else
            QCOMPARE(model.originalText(), f.historyTexts()[selectedAfter.front()]);
    }

    void deleteRow_data()
    {
        QTest::addColumn<Indices>("pinned");
        QTest::addColumn<Indices>("selection");
        QTest::addColumn<int>("row");
        QTest::addColumn<Indices>("removed");
        QTest::addColumn<Indices>("selectedAfter");

        // Deleting one row reduces a selection of several to the entry selected last. Here that is
        // 7; removing 4 below it moves the same entry, t7, to 6.
        QTest::newRow("another row: the last selected keeps its entry under its new index")
            << Indices {} << Indices { 2, 7 } << 4 << Indices { 4 } << Indices { 6 };
        // Also ends at 6, but for another reason: t7 itself is gone and the selection falls to its
        // neighbour t6, whose index did not change.
        QTest::newRow("the last selected itself: the entry below it")
            << Indices {} << Indices { 2, 7 } << 7 << Indices { 7 } << Indices { 6 };
        QTest::newRow("a row above the selection: the selection stays") << Indices {} << Indices { 3 } << 8
                                                                          << Indices { 8 } << Indices { 3 };
        QTest::newRow("nothing selected stays so") << Indices {} << Indices {} << 4 << Indices { 4 } << Indices {};
        QTest::newRow("the oldest, selected") << Indices {} << Indices { 0 } << 0 << Indices { 0 } << Indices { 0 };
        QTest::newRow("starred row: nothing") << Indices { 4 } << Indices { 2 } << 4 << Indices {} << Indices { 2 };
        // With ten entries the valid rows are 0 to 9, so 10 is the first one past the end.
        QTest::newRow("outside the history: nothing") << Indices {} << Indices { 2 } << 10 << Indices {} << Indices { 2 };
    }

    void deleteRow()
    {
        QFETCH(Indices, pinned);
        QFETCH(Indices, selection);
        QFETCH(int, row);
        QFETCH(Indices, removed);
        QFETCH(Indices, selectedAfter);
        WorkflowFixture f;
        ContentViewModel& model = tenEntries(f, pinned, selection);

        model.deleteClipboardItem(row);
        f.scheduler().advance(50ms);

        QCOMPARE(f.historyTexts(), numberedWithout(removed));
        QCOMPARE(model.selectedClipboardIndicesInOrder(), selectedAfter);
    }

    // A row's delete button takes the whole selection along when the row is one of several selected.
    void deleteRowOrSelection_data()
    {
        QTest::addColumn<Indices>("selection");
        QTest::addColumn<int>("row");
        QTest::addColumn<Indices>("removed");

        // The clicked row is neither the first nor the last in click order, so the result depends
        // on membership in the selection alone.
        QTest::newRow("one of several selected") << Indices { 2, 7, 5 } << 7 << Indices { 2, 5, 7 };
        QTest::newRow("the only selected") << Indices { 7 } << 7 << Indices { 7 };
        QTest::newRow("outside the selection") << Indices { 2, 7 } << 4 << Indices { 4 };
    }

    void deleteRowOrSelection()
    {
        QFETCH(Indices, selection);
        QFETCH(int, row);
        QFETCH(Indices, removed);
        WorkflowFixture f;
        ContentViewModel& model = tenEntries(f, {}, selection);

        model.deleteRowOrSelection(row);
        f.scheduler().advance(50ms);

        QCOMPARE(f.historyTexts(), numberedWithout(removed));
    }

    // The last entry goes: the working state and every result cache empty at once, the stored
    // cache too; the delayed load does not bring the versions that were shown back.
    void deletingTheLastEntryEmptiesTheCaches()
    {
        WorkflowFixture f;
        f.addTexts({ "other", "only" });
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(0, false, false, false);
        f.scheduler().advance(50ms);
        // Gives the first entry a cached result of its own before it is deleted. The caches
        // checked at the end have thus been through two entries, and nothing of either may remain.
        showResults(f, model, { "fixed other" });
        model.deleteClipboardItem(0);
        model.selectClipboardItem(0, false, false, false);
        f.scheduler().advance(50ms);
        model.setInputText("make it short");
        showResults(f, model, { "v1", "v2" });
        // Proves that something was stored, without which the later checks for an empty cache
        // would mean nothing.
        QVERIFY(!storedCache().isEmpty());

        model.deleteClipboardItem(0);

        // No scheduler advance comes between the delete and these checks, so the state has to be
        // emptied within the call itself.
        QVERIFY(f.clipboard().history().empty());
        QVERIFY(model.selectedClipboardIndicesInOrder().empty());
        QCOMPARE(model.selectionAnchorIndex(), std::nullopt);
        QCOMPARE(model.loadedStateOwner(), std::nullopt);
        QCOMPARE(model.currentClipboardItem(), std::nullopt);
        QVERIFY(model.requests().updatedContent().isEmpty());
        QVERIFY(model.inputText().isEmpty());
        QVERIFY(model.originalText().isEmpty());
        QVERIFY(model.requests().updatedTextCache().isEmpty());
        QVERIFY(model.requests().promptTextCache().isEmpty());
        QVERIFY(model.requests().persistedSelectionCache().isEmpty());
        QVERIFY(storedCache().isEmpty());

        // Gives a delayed load the time to run; it must not write the discarded versions back into
        // the caches.
        f.scheduler().advance(50ms);
        QVERIFY(model.requests().persistedSelectionCache().isEmpty());
        QVERIFY(model.requests().updatedTextCache().isEmpty());
        QVERIFY(storedCache().isEmpty());
    }

    void deletedEntriesTakeTheirResultsAlong_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("row's delete") << "row";
        QTest::newRow("selection's delete") << "selection";
        QTest::newRow("clearing") << "clear";
    }

    // The deleted entry's prompt and results go at once from every selection that held it, from
    // memory and from the file, and nothing brings them back: not the delayed load of the selection
    // that was left, not a restart. What belongs to the other entries stays.
    void deletedEntriesTakeTheirResultsAlong()
    {
        QFETCH(QString, action);
        WorkflowFixture f;
        // Installed before the view model is created, so the cache goes to a real JSON file whose
        // bytes can be searched for the deleted text.
        Platform::setUserDefaults(std::make_unique<JsonFileUserDefaults>(JsonFileUserDefaults::defaultFilePath()));
        f.setOnboardingCompleted(true);
        f.addTexts({ "kept", "secret-XYZ-4242 password" });
        // The star lets this entry survive clearing too, so the three actions end in the same
        // history and can share the checks below.
        f.clipboard().setPinned(true, { 0 });
        ContentViewModel& model = f.makeViewModel();
        const auto showFor = [&](const Indices& selection, const QString& prompt, const QString& result) {
            model.setSelectedClipboardIndicesInOrder(selection);
            f.scheduler().advance(50ms);
            model.setInputText(prompt);
            showResults(f, model, { result });
        };
        // Caches results for three selections: both entries, the kept one alone and the doomed one
        // alone. Deleting entry 1 must drop the first and third and leave one. The doomed entry is
        // shown last, so it is the current selection when the selection's delete runs and its own
        // state is what is being left.
        showFor({ 0, 1 }, "join", "both with secret-XYZ-4242");
        showFor({ 0 }, "kept prompt", "kept result");
        showFor({ 1 }, "hide it", "result of secret-XYZ-4242");
        const QString cacheFile = Directories::appConfigFolder() + QLatin1Char('/')
            + QLatin1String(RequestRunner::persistedSelectionCacheKey) + QLatin1String(".json");
        // Shows that the path is right and the text did reach the file, so the absence checks
        // below can't pass merely because nothing was read.
        QVERIFY(readFile(cacheFile).contains("secret-XYZ-4242"));

        if (action == QLatin1String("row"))
            model.deleteClipboardItem(1);
        else if (action == QLatin1String("selection"))
            model.deleteSelectedClipboardItems();
        else
            model.clearClipboardHistory();

        QCOMPARE(f.historyTexts(), QStringList({ "kept" }));
        QVERIFY2(!readFile(cacheFile).contains("secret-XYZ-4242"), readFile(cacheFile).constData());
        // Far longer than the 50ms used for a load, so that late work has its chance to write the
        // old result back.
        f.scheduler().advance(1s);
        QVERIFY2(!readFile(cacheFile).contains("secret-XYZ-4242"), readFile(cacheFile).constData());
        // Keeps Qt's owner, group and other bits and masks out the user bits (0x0700), which
        // describe the current user and would otherwise spoil the comparison. What remains must be
        // read and write for the owner alone.
        const QFile::Permissions ownerGroupOther(0x7077);
        QCOMPARE(QFileInfo(cacheFile).permissions() & ownerGroupOther, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(model.requests().updatedTextCache().size(), qsizetype(1));
        QCOMPARE(model.requests().persistedSelectionCache().entries().size(), std::size_t(1));

        // Stands in for a restart: the new view model has to rebuild its caches from what was
        // persisted, so anything left of the deleted entry in the file would show up here.
        f.destroyViewModel();
        ContentViewModel& restarted = f.makeViewModel();
        QCOMPARE(restarted.requests().persistedSelectionCache().entries().size(), std::size_t(1));
        QCOMPARE(restarted.requests().persistedSelectionCache().entries().front().second.prompt, "kept prompt");
        // The key is made from the entry's content, not its index, so results can be looked up
        // again in a view model that never had this selection made.
        const ClipboardSelectionKey kept { { ClipboardItem("kept") } };
        QCOMPARE(restarted.requests().updatedTextCache().size(), qsizetype(1));
        QCOMPARE(restarted.requests().updatedTextCache().value(kept).history, QStringList { "kept result" });
        QCOMPARE(restarted.requests().promptTextCache().value(kept), "kept prompt");
        QVERIFY(!readFile(cacheFile).contains("secret-XYZ-4242"));
    }

    void deletingTheLastEntryOfTheSelectionReloadsAtOnce()
    {
        WorkflowFixture f;
        f.addTexts({ "a", "b" });
        ContentViewModel& model = f.makeViewModel();
        model.setSelectedClipboardIndicesInOrder({ 0, 1 });
        f.scheduler().advance(50ms);
        // Two selected entries load as one text, joined by a blank line. This confirms that there
        // is loaded text to lose before the delete.
        QCOMPARE(model.originalText(), "a\n\nb");

        model.deleteSelectedClipboardItems();

        // Checked without advancing the scheduler: with no entry left to select, the old text must
        // not linger until a delayed load.
        QVERIFY(f.clipboard().history().empty());
        QVERIFY(model.selectedClipboardIndicesInOrder().empty());
        QVERIFY(model.originalText().isEmpty());
        QCOMPARE(model.loadedStateOwner(), std::nullopt);
    }

    void noteCounts_data()
    {
        QTest::addColumn<Indices>("selection");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("count");

        // Notes on 1, 3 (starred) and 5; blanks only on 7.
        QTest::newRow("selected unstarred row: the selection's unstarred notes")
            << Indices { 1, 3, 4 } << 4 << 1;
        // The clicked row belongs to the selection, so the whole selection is counted: 1 and 5
        // have notes, 4 has none, which makes 2.
        QTest::newRow("two noted in the selection") << Indices { 1, 5, 4 } << 1 << 2;
        // A starred row gives 0 even though the selection around it holds the unstarred, noted
        // entry 1.
        QTest::newRow("a starred row") << Indices { 1, 3, 4 } << 3 << 0;
        QTest::newRow("an unselected row: its own note") << Indices { 1, 3 } << 5 << 1;
        QTest::newRow("an unselected row without a note") << Indices { 1, 5 } << 2 << 0;
        QTest::newRow("a blank note counts as none") << Indices {} << 7 << 0;
        QTest::newRow("the only selected row") << Indices { 1 } << 1 << 1;
        QTest::newRow("outside the history") << Indices {} << 12 << 0;
        QTest::newRow("negative") << Indices {} << -1 << 0;
    }

    void noteCounts()
    {
        QFETCH(Indices, selection);
        QFETCH(int, row);
        QFETCH(int, count);
        WorkflowFixture f;
        f.addNumberedTexts(10);
        for (int index : { 1, 3, 5 })
            f.clipboard().setNote(QStringLiteral("note %1").arg(index), index);
        f.clipboard().setNote(QStringLiteral(" \n "), 7);
        f.clipboard().setPinned(true, { 3 });
        ContentViewModel& model = f.makeViewModel();
        model.setSelectedClipboardIndicesInOrder(selection);

        QCOMPARE(model.deletionNeedsNoteConfirmation(row), count);
        // Of the indices given, 1 counts once despite being listed twice and 5 counts too; 3 is
        // starred, and 12 and -1 lie outside the history. That leaves 2.
        QCOMPARE(model.countSelectedItemsWithNotes({ 1, 1, 5, 3, 12, -1 }), 2);
    }

    // A delete clicked right after the note was saved (the mirror follows a turn later), or before
    // the keys typed into the note editor were saved, still counts the note.
    void notesJustWrittenCount_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("count");
        QTest::newRow("saved, the mirror not yet following") << "A note" << true << 1;
        QTest::newRow("typed, not yet saved") << "A note" << false << 1;
        QTest::newRow("a blank draft counts as none") << " \n " << false << 0;
    }

    void notesJustWrittenCount()
    {
        QFETCH(QString, draft);
        QFETCH(bool, saved);
        QFETCH(int, count);
        WorkflowFixture f;
        ContentViewModel& model = tenEntries(f, {}, {});
        model.openNoteEditor(4);
        f.settle();

        model.sideEditors().setNoteDraftText(draft);
        // No settle follows the commit, as the point is to ask for the count before the view
        // model's mirror has caught up.
        if (saved)
            model.commitNoteDraft();

        QCOMPARE(model.deletionNeedsNoteConfirmation(4), count);
        QCOMPARE(model.countSelectedItemsWithNotes({ 3, 4, 5 }), count);
        // The draft counts for the entry it is written on and not for its neighbour.
        QCOMPARE(model.deletionNeedsNoteConfirmation(5), 0);
    }

    // Entries deleted while a side editor is open: its draft is saved onto the entry it was
    // written for, never onto the entry that took that entry's index, and goes with its entry.
    void sideEditorFollowsItsEntry_data()
    {
        QTest::addColumn<bool>("noteEditor"); // else the clipboard editor
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("editedAfter"); // -1: the editor closed
        // Both editors get the same three cases with entry 5 being edited: deleting 2 moves it to
        // 4, deleting 7 leaves it at 5, and deleting 5 closes the editor.
        for (const bool note : { true, false }) {
            const char* editor = note ? "note" : "clipboard editor";
            QTest::addRow("%s, an older entry deleted: the index moves down", editor) << note << 2 << 4;
            QTest::addRow("%s, a newer entry deleted: the index stays", editor) << note << 7 << 5;
            QTest::addRow("%s, its own entry deleted: the editor closes", editor) << note << 5 << -1;
        }
    }

    void sideEditorFollowsItsEntry()
    {
        QFETCH(bool, noteEditor);
        QFETCH(int, deleted);
        QFETCH(int, editedAfter);
        WorkflowFixture f;
        ContentViewModel& model = tenEntries(f, {}, {});
        noteEditor ? model.openNoteEditor(5) : model.openClipboardEditor(5);
        f.settle();
        noteEditor ? model.sideEditors().setNoteDraftText(QStringLiteral("A note")) : model.sideEditors().setClipboardEditorDraftText(QStringLiteral("edited"));

        model.deleteClipboardItem(deleted);
        f.scheduler().advance(50ms);
        const OptionalIndex expected = editedAfter < 0 ? std::nullopt : OptionalIndex(editedAfter);
        QCOMPARE(noteEditor ? model.sideEditors().noteDraftIndex() : model.sideEditors().clipboardEditorIndex(), expected);
        // The panel must be back in detail mode exactly when the edited entry was the one deleted.
        QCOMPARE(model.sideEditors().mode() == ContentViewModel::SidePanelMode::detail, editedAfter < 0);

        // Commits even when the editor has closed; the draft must then change neither a note nor a
        // text.
        noteEditor ? model.commitNoteDraft() : model.commitClipboardEditorDraft();
        f.scheduler().advance(50ms);
        QStringList texts = numberedWithout({ deleted });
        QStringList notes(texts.size());
        // Puts the expected change at the entry's new index, in the notes or in the texts. With 2
        // deleted, index 4 holds t5, the entry that was being edited.
        if (editedAfter >= 0)
            (noteEditor ? notes : texts)[editedAfter] = noteEditor ? QStringLiteral("A note") : QStringLiteral("edited");
        QCOMPARE(f.clipboard().historyNotes(), notes);
        // Both lists are sorted, so this compares which texts are stored and leaves their
        // positions open.
        QStringList stored = f.historyTexts();
        stored.sort();
        texts.sort();
        QCOMPARE(stored, texts);
    }

    void starring_data()
    {
        QTest::addColumn<Indices>("selection");
        QTest::addColumn<int>("row");
        QTest::addColumn<Indices>("starred");

        QTest::newRow("a row of the selection stars all of it") << Indices { 2, 5, 7 } << 5 << Indices { 2, 5, 7 };
        QTest::newRow("a row outside the selection alone") << Indices { 2, 5, 7 } << 4 << Indices { 4 };
        QTest::newRow("the only selected row") << Indices { 5 } << 5 << Indices { 5 };
    }

    void starring()
    {
        QFETCH(Indices, selection);
        QFETCH(int, row);
        QFETCH(Indices, starred);
        WorkflowFixture f;
        ContentViewModel& model = tenEntries(f, {}, selection);

        model.setPinnedForSelection(row, true);
        // Every index is compared, so a star on an entry that should have none fails the test as
        // well.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(model.isPinned(i), std::find(starred.begin(), starred.end(), i) != starred.end());
        QVERIFY(!model.isPinned(-1));
        QVERIFY(!model.isPinned(10));

        // The same row with the same selection must take back exactly the stars just set.
        model.setPinnedForSelection(row, false);
        for (int i = 0; i < 10; ++i)
            QVERIFY(!model.isPinned(i));
    }

    void clearingKeepsStarredEntriesAndTheGrab()
    {
        WorkflowFixture f;
        f.addNumberedTexts(5);
        f.clipboard().setPinned(true, { 1, 3 });
        f.clipboard().setNote("kept", 3);
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(4, false, false, false);
        f.scheduler().advance(50ms);
        showResults(f, model, { "v1" });
        model.historySearch().setQuery("t");
        model.setGrabbedText("grabbed");

        model.clearClipboardHistory();

        // Entries 1 and 3 move to 0 and 1, and the note has to move with its entry. Unlike a
        // delete, clearing leaves nothing selected although entries remain.
        QCOMPARE(f.historyTexts(), QStringList({ "t1", "t3" }));
        QCOMPARE(model.clipboardHistoryNoteSnapshot(), QStringList({ "", "kept" }));
        QVERIFY(model.selectedClipboardIndicesInOrder().empty());
        QCOMPARE(model.selectionAnchorIndex(), std::nullopt);
        QCOMPARE(model.loadedStateOwner(), std::nullopt);
        QVERIFY(model.requests().updatedTextHistory().isEmpty());
        QCOMPARE(model.requests().updatedTextHistoryIndex(), 0);
        QVERIFY(model.originalText().isEmpty());
        QVERIFY(model.historySearch().query().isEmpty());
        QCOMPARE(model.grabbedText(), "grabbed");
    }

    // A store that refuses the save: deletes, clears and stars leave the history as it was.
    void aRefusedSaveChangesNothing()
    {
        WorkflowFixture f;
        // The store is put in place before entries are added, so they are saved in the container
        // whose saves are made to fail later.
        const auto container = f.useStore();
        f.addNumberedTexts(4);
        f.clipboard().setPinned(true, { 1 });
        ContentViewModel& model = f.makeViewModel();
        model.setSelectedClipboardIndicesInOrder({ 2, 3 });
        f.scheduler().advance(50ms);
        const HistoryItems before = f.clipboard().history();

        // One save per removed entry.
        StoreFaults::failNextSaves(*container, 2);
        model.deleteSelectedClipboardItems();
        // Failures are armed anew before each operation, so each one meets a refused save of its
        // own.
        StoreFaults::failNextSaves(*container);
        model.deleteClipboardItem(0);
        StoreFaults::failNextSaves(*container);
        model.clearClipboardHistory();
        StoreFaults::failNextSaves(*container);
        model.setPinnedForSelection(0, true);
        f.settle();

        // Both sides are compared: the clipboard's history and the view model's snapshot must not
        // drift apart after a refused save.
        QCOMPARE(f.clipboard().history(), before);
        QCOMPARE(model.clipboardHistorySnapshot(), before);
        QCOMPARE(f.clipboard().historyPinnedStates(), std::vector<bool>({ false, true, false, false }));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_HistoryDeletes)
#include "tst_HistoryDeletes.moc"
