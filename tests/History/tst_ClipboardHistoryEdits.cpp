/*
 * Exercises the editing operations of the clipboard manager: pins, notes, text edits, reordering
 * and removal. Each test builds its own HistoryFixture, performs an operation, and compares the
 * manager's parallel lists, which share one index per entry with the oldest first. Where a store
 * is present, a restart or a direct fetch then shows whether the records agree with memory.
 * StoreFaults makes a coming save fail, which serves both to test refusals and to prove that an
 * operation did not save at all.
 */
#include "HistoryFixture.h"
#include "StoreFaults.h"

#include "Model/ClipboardImage.h"
#include "Model/ClipboardItemModelEntity.h"
#include "Store/ModelContainer.h"
#include "Store/ModelContext.h"
#include "Platform/PasteboardType.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Reads through a new context, so the result shows what was saved and not what the manager holds
// in memory. The index must be valid, and the result is null when the record is gone.
std::shared_ptr<ClipboardItemModel> storedRecord(HistoryFixture& f, int index)
{
    ModelContext context(f.container());
    return context.fetchFirst(FetchDescriptor<ClipboardItemModel>().where(
        &ClipboardItemModel::id, f.manager().modelIDs()[std::size_t(index)]));
}

// Copied into a QList so that QCOMPARE can set it against a literal list.
QList<bool> pinnedStates(ClipboardManager& manager)
{
    const auto& states = manager.historyPinnedStates();
    return QList<bool>(states.begin(), states.end());
}

} // namespace

class tst_ClipboardHistoryEdits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pinningSurvivesAReloadAndUnpinningTrims_data() { HistoryFixture::addStoreColumn(); }
    void pinningSurvivesAReloadAndUnpinningTrims()
    {
        QFETCH(bool, withStore);
        HistoryFixture f(withStore);
        f.addTexts({ "A", "B", "C", "D" });
        // The indexes come unsorted, with 2 given twice and with 7 and -1 outside the list. The
        // four real entries are pinned and the rest is ignored.
        f.manager().setPinned(true, { 3, 0, 1, 2, 2, 7, -1 });
        QCOMPARE(pinnedStates(f.manager()), QList<bool>({ true, true, true, true }));
        // Four pinned entries stay although the limit is two, because trimming passes over pinned
        // ones.
        f.setLimit(2);
        f.manager().enforceHistoryLimit();
        QCOMPARE(f.texts(), QStringList({ "A", "B", "C", "D" }));

        // The oldest unpinned go first, the ones just unpinned included.
        f.manager().setPinned(false, { 1, 3 });
        // Unpinning B and D leaves four entries against a limit of two, so two must go. They are
        // the only unpinned ones, which leaves A and C.
        QCOMPARE(f.texts(), QStringList({ "A", "C" }));
        QCOMPARE(pinnedStates(f.manager()), QList<bool>({ true, true }));
        if (withStore) {
            f.restart();
            QCOMPARE(f.texts(), QStringList({ "A", "C" }));
            QCOMPARE(pinnedStates(f.manager()), QList<bool>({ true, true }));
        }
    }

    void pinningWhatIsPinnedAlreadyChangesNothing()
    {
        HistoryFixture f(true);
        f.addTexts({ "A", "B" });
        f.manager().setPinned(true, { 0, 1 });
        QSignalSpy published(&f.manager(), &ClipboardManager::historyPinnedStatesChanged);
        StoreFaults::failNextSaves(*f.container());
        f.manager().setPinned(true, { 0, 1 });
        QCOMPARE(published.count(), 0);
        // The injected failure was not used up by a save: the next copy is refused by the store
        // (and kept in memory).
        f.addTexts({ "C" });
        QCOMPARE(f.manager().unsavedCopyCount(), 1);
    }

    void notes_data()
    {
        QTest::addColumn<QString>("note");
        // The record holds no value for a missing note, while the manager's list shows an empty
        // string. The optional keeps the two apart.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("kept as written") << "  see page 4 \n" << std::optional<QString>("  see page 4 \n");
        QTest::newRow("blanks remove it") << " \n\t " << std::optional<QString>();
        QTest::newRow("empty removes it") << "" << std::optional<QString>();
    }
    void notes()
    {
        QFETCH(QString, note);
        QFETCH(std::optional<QString>, stored);
        HistoryFixture f(true);
        f.addTexts({ "A", "B" });
        // An earlier note is set first, so the blank and empty rows test that a note is removed,
        // not merely that none was added.
        f.manager().setNote("old", 0);
        f.manager().setNote(note, 0);
        QCOMPARE(f.manager().historyNotes()[0], stored.value_or(QString()));
        QCOMPARE(storedRecord(f, 0)->noteText, stored);
        // With two entries, index 2 is just past the end, and the call must leave the other notes
        // alone.
        f.manager().setNote("ignored", 2);
        f.restart();
        QCOMPARE(f.manager().historyNotes(), QStringList({ stored.value_or(QString()), QString() }));
    }

    void mergingNotes_data()
    {
        const QString separator = ClipboardManager::noteSeparator();
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("expected");
        // When there is something to merge, each part is trimmed and blank ones are dropped: " A
        // ", "B", "  " and "C\n" become A, B and C with a separator between them. In the last row
        // no source has a note, so the target keeps " A " with its blanks.
        QTest::newRow("target and sources") << QStringList { " A ", "B", "  ", "C\n" } << "A" + separator + "B" + separator + "C";
        QTest::newRow("empty target") << QStringList { "", "B", "", "" } << "B";
        QTest::newRow("sources without notes") << QStringList { " A ", "", " ", "" } << " A ";
    }
    void mergingNotes()
    {
        QFETCH(QStringList, notes);
        QFETCH(QString, expected);
        HistoryFixture f(true);
        f.addTexts({ "t", "s1", "s2", "s3" });
        for (int i = 0; i < notes.size(); ++i)
            f.manager().setNote(notes[i], i);
        // The notes are joined in the order of the indexes, and 9, which names no entry, is
        // skipped.
        f.manager().mergeNotes(0, { 1, 2, 9, 3 });
        QCOMPARE(f.manager().historyNotes()[0], expected);
        // Merging leaves the notes of the sources in place. The expected list turns "  " into an
        // empty string because setNote() had already stored a blank note as none.
        QCOMPARE(f.manager().historyNotes().mid(1), notes.mid(1).replaceInStrings(QRegularExpression("^\\s+$"), ""));
    }

    void noteSeparatorIsTheFixedText()
    {
        const QByteArray utf8 = ClipboardManager::noteSeparator().toUtf8();
        // The size counts bytes: 16 line characters of 3 bytes each make 48, the words with their
        // blanks 15, and the four line breaks 4, which gives 67.
        QCOMPARE(utf8.size(), 67);
        QCOMPARE(utf8, QByteArray("\n\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500 previous note "
                                  "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n\n"));
    }

    void editingIntoAnotherEntryMergesThem_data() { HistoryFixture::addStoreColumn(); }
    void editingIntoAnotherEntryMergesThem()
    {
        QFETCH(bool, withStore);
        HistoryFixture f(withStore);
        f.addTexts({ "alpha", "beta", "gamma" });
        f.manager().setNote("first", 0);
        f.manager().setNote("second", 1);
        f.manager().setPinned(true, { 0 });
        f.clock().advance(1min);
        const qint64 count = f.pasteboard().changeCount();

        // Editing "gamma" at index 2 into "alpha" absorbs the entry at 0. With that one gone the
        // edited entry moves down to index 1, and this new index is what the call returns.
        QCOMPARE(f.manager().updateItemText(2, "alpha"), std::optional<int>(1));
        QCOMPARE(f.texts(), QStringList({ "beta", "alpha" }));
        // The edited entry had no note of its own and takes over "first" from the absorbed one.
        QCOMPARE(f.manager().historyNotes(), QStringList({ "second", "first" }));
        // The absorbed entry's pin is gone with it.
        QCOMPARE(pinnedStates(f.manager()), QList<bool>({ false, false }));
        // A merge gives the entry the current time, unlike a plain edit, which keeps the old date.
        QCOMPARE(f.manager().historyDates()[1], f.clock().now());
        QCOMPARE(f.pasteboard().string(PasteboardType::string), std::optional<QString>("alpha"));
        QVERIFY(f.pasteboard().changeCount() > count);
        // The manager has taken note of the change count of its own write, so the write does not
        // look like another program's copy.
        QCOMPARE(f.manager().lastChangeCount(), f.pasteboard().changeCount());
        if (withStore) {
            f.restart();
            QCOMPARE(f.texts(), QStringList({ "beta", "alpha" }));
            QCOMPARE(f.manager().historyNotes(), QStringList({ "second", "first" }));
        }
    }

    void editingWithoutMerge_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("writesPasteboard");
        QTest::newRow("older entry stays in place") << 0 << false;
        QTest::newRow("newest entry goes to the pasteboard") << 2 << true;
    }
    void editingWithoutMerge()
    {
        QFETCH(int, index);
        QFETCH(bool, writesPasteboard);
        HistoryFixture f(true);
        f.setRichTextSupport(true);
        f.addTexts({ "a", "b" });
        f.clock().advance(1s);
        // Only this newest entry carries HTML, so the row that edits index 2 is the one that shows
        // an edit dropping the rich text.
        f.manager().addOrBump(ClipboardItem("c", ClipboardRichText::create(std::nullopt, std::nullopt, QByteArray("<b>c</b>"))),
                              std::nullopt, false, false);
        f.manager().setNote("kept", index);
        const TimePoint date = f.manager().historyDates()[std::size_t(index)];
        f.clock().advance(1min);
        const qint64 count = f.pasteboard().changeCount();

        QCOMPARE(f.manager().updateItemText(index, "edited"), std::optional<int>(index));
        QCOMPARE(f.texts()[index], QString("edited"));
        QVERIFY(!f.manager().history()[std::size_t(index)].richText());
        // The clock has moved on by a minute, so an edit that renewed the date would show here.
        QCOMPARE(f.manager().historyDates()[std::size_t(index)], date);
        QCOMPARE(f.manager().historyNotes()[index], QString("kept"));
        // Only the newest entry stands for what is on the pasteboard. Editing it writes exactly
        // once, and editing an older one writes nothing.
        QCOMPARE(f.pasteboard().changeCount(), count + (writesPasteboard ? 1 : 0));
        const auto record = storedRecord(f, index);
        QCOMPARE(record->textContent, std::optional<QString>("edited"));
        // The HTML must leave the record too, or the old formatting would come back with the next
        // load.
        QCOMPARE(record->textHTMLData, std::nullopt);
        f.restart();
        QCOMPARE(f.texts()[index], QString("edited"));
    }

    void editingAnImageChangesNothing()
    {
        HistoryFixture f(true);
        f.manager().addOrBump(ClipboardItem(ClipboardImage::create(HistoryFixture::sampleImage(Qt::red))), std::nullopt, false, false);
        QSignalSpy published(&f.manager(), &ClipboardManager::historyChanged);
        // Index 0 is an image and index 1 is past the end. Both are refused with no value and
        // without a signal.
        QCOMPARE(f.manager().updateItemText(0, "text"), std::nullopt);
        QCOMPARE(f.manager().updateItemText(1, "text"), std::nullopt);
        QCOMPARE(published.count(), 0);
        QCOMPARE(f.texts(), QStringList { "<image>" });
    }

    void indexOfTextSkipsTheExcludedIndex()
    {
        HistoryFixture f(false);
        f.addTexts({ "x", "y " });
        // With the last argument true, the second "x" becomes an entry of its own at index 2
        // instead of renewing the one at 0.
        f.manager().addOrBump(ClipboardItem("x"), std::nullopt, false, true);
        // Leaving out index 1 finds the first "x" at 0, and leaving out 0 finds the one at 2. "y "
        // exists only at the index left out. With -1 nothing is left out, yet "y" still finds
        // nothing, because the trailing blank counts.
        QCOMPARE(f.manager().indexOfText("x", 1), std::optional<int>(0));
        QCOMPARE(f.manager().indexOfText("x", 0), std::optional<int>(2));
        QCOMPARE(f.manager().indexOfText("y ", 1), std::nullopt);
        QCOMPARE(f.manager().indexOfText("y", -1), std::nullopt);
    }

    void reorderingDatesPastedEntriesAMicrosecondApart_data() { HistoryFixture::addStoreColumn(); }
    void reorderingDatesPastedEntriesAMicrosecondApart()
    {
        QFETCH(bool, withStore);
        HistoryFixture f(withStore);
        f.addTexts({ "A", "B", "C" });
        f.clock().advance(1min);
        const TimePoint now = f.clock().now();
        // B gets the current time and A one microsecond more, so sorting by date keeps the order
        // in which they were named. C keeps its older date and ends up in front, and "none"
        // matches no entry and is skipped.
        f.manager().reorderHistory({ ClipboardItem("B"), ClipboardItem("A"), ClipboardItem("none") }, false);
        QCOMPARE(f.texts(), QStringList({ "C", "B", "A" }));
        QCOMPARE(f.manager().historyDates()[1], now);
        QCOMPARE(f.manager().historyDates()[2], now + 1us);
        if (withStore) {
            f.restart();
            QCOMPARE(f.texts(), QStringList({ "C", "B", "A" }));
            QCOMPARE(f.manager().historyDates()[2], now + 1us);
        }
    }

    void reorderingNamesAnEntryTwice_data()
    {
        QTest::addColumn<bool>("twoEqual");
        QTest::addColumn<QStringList>("expected");
        // Two mentions of "x" take two different entries where there are two. Where there is only
        // one, the second mention finds nothing left to take and must not create a copy.
        QTest::newRow("two equal entries") << true << QStringList { "y", "x", "x" };
        QTest::newRow("one entry") << false << QStringList { "y", "x" };
    }
    void reorderingNamesAnEntryTwice()
    {
        QFETCH(bool, twoEqual);
        QFETCH(QStringList, expected);
        HistoryFixture f(true);
        f.addTexts({ "x" });
        if (twoEqual)
            f.manager().addOrBump(ClipboardItem("x"), std::nullopt, false, true);
        f.addTexts({ "y" });
        // The id of the oldest "x" is kept to show later that the entry was moved and not replaced
        // by a new record, and that among equal texts the older one is taken first.
        const QUuid first = f.manager().modelIDs()[0];
        f.clock().advance(1s);
        f.manager().reorderHistory({ ClipboardItem("x"), ClipboardItem("x") }, true);
        QCOMPARE(f.texts(), expected);
        QCOMPARE(f.manager().modelIDs()[1], first);
        QCOMPARE(f.pasteboard().string(PasteboardType::string), std::optional<QString>("x"));
        f.restart();
        QCOMPARE(f.texts(), expected);
        QCOMPARE(f.manager().modelIDs()[1], first);
    }

    void reorderingWithoutMatchChangesNothing()
    {
        HistoryFixture f(true);
        f.addTexts({ "A" });
        QSignalSpy published(&f.manager(), &ClipboardManager::historyChanged);
        StoreFaults::failNextSaves(*f.container());
        // One call names a text that is not in the history and the other names nothing at all.
        // Neither may save or emit.
        f.manager().reorderHistory({ ClipboardItem("B") }, true);
        f.manager().reorderHistory({}, true);
        QCOMPARE(published.count(), 0);
        f.addTexts({ "C" }); // takes the injected failure: nothing saved before it
        QCOMPARE(f.manager().unsavedCopyCount(), 1);
    }

    void failedSaveChangesNothingInMemoryOrOnDisk()
    {
        HistoryFixture f(true);
        f.addTexts({ "A", "B", "C" });
        QSignalSpy history(&f.manager(), &ClipboardManager::historyChanged);
        QSignalSpy pins(&f.manager(), &ClipboardManager::historyPinnedStatesChanged);
        QSignalSpy notes(&f.manager(), &ClipboardManager::historyNotesChanged);
        const qint64 count = f.pasteboard().changeCount();
        f.clock().advance(1min);

        // A failure is used up by the save it stops, so it is armed again before each operation.
        StoreFaults::failNextSaves(*f.container());
        QVERIFY(!f.manager().setPinned(true, { 0 }));
        StoreFaults::failNextSaves(*f.container());
        QVERIFY(!f.manager().setNote("note", 1));
        StoreFaults::failNextSaves(*f.container());
        // Index 2 is the newest entry, whose edit would normally write the pasteboard. The
        // unchanged count below shows that no such write happens when the save is refused.
        QCOMPARE(f.manager().updateItemText(2, "edited"), std::nullopt);
        StoreFaults::failNextSaves(*f.container());
        f.manager().reorderHistory({ ClipboardItem("A") }, true);

        QCOMPARE(f.texts(), QStringList({ "A", "B", "C" }));
        QCOMPARE(pinnedStates(f.manager()), QList<bool>({ false, false, false }));
        QCOMPARE(f.manager().historyNotes(), QStringList({ "", "", "" }));
        // Counts cannot be negative, so a sum of zero means that none of the three signals was
        // emitted.
        QCOMPARE(history.count() + pins.count() + notes.count(), 0);
        QCOMPARE(f.pasteboard().changeCount(), count);

        // An unrelated later save writes only its own change.
        QVERIFY(f.manager().setNote("later", 1));
        // Reloading from the store would bring out any refused change that had slipped in with the
        // later save.
        f.restart();
        QCOMPARE(f.texts(), QStringList({ "A", "B", "C" }));
        QCOMPARE(pinnedStates(f.manager()), QList<bool>({ false, false, false }));
        QCOMPARE(f.manager().historyNotes(), QStringList({ "", "later", "" }));
    }

    void missingRecordReloadsTheHistory()
    {
        HistoryFixture f(true);
        f.addTexts({ "A", "B" });
        {
            // The record is deleted through a separate context, so the manager still lists A when
            // the next call reaches it.
            ModelContext other(f.container());
            other.remove(storedRecord(f, 0));
            other.save();
        }
        // The request names a missing record and an existing one. The result is a reload that
        // drops A, and B is not pinned either, so the operation is not carried out in part.
        f.manager().setPinned(true, { 0, 1 });
        QCOMPARE(f.texts(), QStringList { "B" });
        QCOMPARE(pinnedStates(f.manager()), QList<bool> { false });
    }
    // Records of an older or repaired store can name one image file twice: the file goes with the
    // last entry that names it, and a refused save removes no file at all.
    void anImageFileGoesWithTheLastEntryNamingIt()
    {
        HistoryFixture f(true);
        f.manager().addOrBump(ClipboardItem(ClipboardImage::create(HistoryFixture::sampleImage(Qt::darkCyan))),
                              std::nullopt, false, false);
        f.addTexts({ "between" });
        f.manager().addOrBump(ClipboardItem(ClipboardImage::create(HistoryFixture::sampleImage(Qt::darkRed))),
                              std::nullopt, false, false);
        {
            ModelContext context(f.container());
            // The copy names the same image file as the first record. A new id makes it a record
            // of its own, and a date one minute ahead places it last.
            auto twin = std::make_shared<ClipboardItemModel>(*storedRecord(f, 0));
            twin->id = QUuid::createUuid();
            twin->date = f.clock().now() + 1min;
            context.insert(twin);
            context.save();
        }
        f.restart();
        // Entries 0 and 3 now share the cyan image's file and entry 2 has the red one, which makes
        // four entries but two files.
        QCOMPARE(f.texts(), QStringList({ "<image>", "between", "<image>", "<image>" }));
        const QStringList files = f.imageCacheFiles();
        QCOMPARE(files.size(), 2);
        const QString shared = f.manager().history()[0].image()->diskURL()->fileName();

        StoreFaults::failNextSaves(*f.container());
        QVERIFY(!f.manager().removeItem(2));
        StoreFaults::failNextSaves(*f.container());
        // Nothing is pinned, so this would clear all four entries. The refusal has to leave the
        // list and both files as they were.
        QVERIFY(!f.manager().clearUnpinned());
        QCOMPARE(f.texts().size(), 4);
        QCOMPARE(f.imageCacheFiles(), files);

        // The red image's file has no other entry, so it goes at once. Removing entry 0 then keeps
        // the shared file, because the twin still names it. The twin has moved down to index 1 by
        // then, and the file goes with it.
        QVERIFY(f.manager().removeItem(2));
        QCOMPARE(f.imageCacheFiles(), QStringList { shared });
        QVERIFY(f.manager().removeItem(0));
        QCOMPARE(f.imageCacheFiles(), QStringList { shared });
        QVERIFY(f.manager().removeItem(1));
        QVERIFY(f.imageCacheFiles().isEmpty());
    }
};

QTEST_MAIN(tst_ClipboardHistoryEdits)
#include "tst_ClipboardHistoryEdits.moc"
