/*
 * Qt Test cases that drive a ModelContext over a real SQLite file and compare what it holds in
 * memory with what reached the disk. A container is opened before a test and dropped after it;
 * contexts made on it insert, change, remove and save notes. Results are mostly read back through
 * a second container on the same file, so objects cached by the context under test cannot hide an
 * unsaved change. Deferred work runs on a scheduler that the tests advance by hand, and injected
 * faults or SQL triggers make saves fail at a chosen stage.
 */
#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "Store/ModelContainer.h"
#include "StoreFaults.h"
#include "Store/ModelContext.h"
#include "Store/ModelStoreError.h"
#include "Store/SqliteDatabase.h"
#include "TestNote.h"

#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

// Equal arguments give equal time points, so at(2s) serves both to date a record and to find it
// again with a filter.
TimePoint at(std::chrono::microseconds sinceReference)
{
    return Clock::referenceDate() + sinceReference;
}

// Nothing is written until the caller saves. A caller that ignores the result leaves the record to
// the context alone, which several tests rely on to see when unheld records are let go. Without a
// date the note's date is absent.
std::shared_ptr<TestNote> add(ModelContext& context, const QString& title, std::optional<TimePoint> date = {})
{
    auto note = TestNote::make(title, date);
    context.insert(note);
    return note;
}

// Keeps the order and any duplicates, so a comparison with a list of titles also checks sorting
// and the number of records.
QStringList titles(const std::vector<std::shared_ptr<TestNote>>& notes)
{
    QStringList result;
    for (const auto& note : notes)
        result << note->title;
    return result;
}

} // namespace

// Qt Test runs the private slots as test functions; one named like another with _data added
// supplies its rows. The private members above the slots are helpers that read or prepare the file
// shared by a test's contexts.
class tst_ModelContext : public QObject {
    Q_OBJECT

private:
    // The folder lives as long as the test object, so the tests share one store path and depend on
    // init and cleanup to start from an empty store.
    QTemporaryDir m_dir;
    std::shared_ptr<ModelContainer> m_container;
    // Not owned: the scheduler belongs to Platform once initTestCase has handed it over.
    ManualScheduler* m_scheduler = nullptr;

    QString storePath() const { return m_dir.filePath(QStringLiteral("default.store")); }

    // A second connection on the same file, as after a restart.
    std::shared_ptr<ModelContainer> reopen() { return ModelContainer::openFile(TestNote::schema(), storePath()); }

    // Returns null when no stored record has the title, which the tests use to show that something
    // was not written. Both the context and its container are gone by the return, so the result is
    // a snapshot of the file and does not follow later saves.
    std::shared_ptr<TestNote> storedNote(const QString& title)
    {
        ModelContext context(reopen());
        return context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::title, title));
    }

    // Reads every record one at a time and keeps none, as a load does.
    static void readThrough(ModelContext& context)
    {
        // The visitor copies no pointer, so after the visit a record lives on only through the
        // context or another holder.
        context.fetchEach(FetchDescriptor<TestNote>(), [](const std::shared_ptr<TestNote>&) {});
    }

    // Notes stored by a context of their own, a second apart in the given order.
    void storeNotes(const QStringList& titles)
    {
        // The writer and its objects are gone when this returns, so a context created afterwards
        // has to load the records from the store.
        ModelContext writer(m_container);
        for (int i = 0; i < titles.size(); ++i)
            add(writer, titles[i], at(std::chrono::seconds(i + 1)));
        writer.save();
    }

private Q_SLOTS:
    void initTestCase()
    {
        auto scheduler = std::make_unique<ManualScheduler>();
        // The raw pointer has to be taken before the move, which leaves the unique_ptr null.
        m_scheduler = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
    }

    // Runs before each test function and, for a data-driven one, before each of its rows, so rows
    // cannot see one another's records.
    void init()
    {
        QFile::remove(storePath());
        m_container = ModelContainer::openFile(TestNote::schema(), storePath());
    }

    void cleanup()
    {
        // The container goes first, so that its connection can close before the files are removed.
        // The loop takes whatever is in the folder, because SQLite can keep a log and an index
        // file beside the database.
        m_container.reset();
        for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(m_dir.filePath(name));
    }

    void keepsAbsentAndEmptyApart_data()
    {
        QTest::addColumn<std::optional<QString>>("body");
        QTest::addColumn<std::optional<QByteArray>>("data");
        QTest::addColumn<std::optional<QStringList>>("labels");
        QTest::newRow("absent") << std::optional<QString>() << std::optional<QByteArray>()
                                << std::optional<QStringList>();
        // The optionals are engaged but hold null or empty Qt values. They must come back as
        // present and empty; storing them as SQL NULL would turn them into the row above.
        QTest::newRow("empty") << std::optional<QString>(QString()) << std::optional<QByteArray>(QByteArray())
                               << std::optional<QStringList>(QStringList());
        // The byte array starts with a zero byte, so its length of 3 is passed explicitly; read as
        // a C string it would be empty. The list holds an empty entry and one with quotes, which a
        // naive join and split would lose or break.
        QTest::newRow("filled") << std::optional<QString>(QStringLiteral("héllo \U0001F600\nline"))
                                << std::optional<QByteArray>(QByteArray("\x00\x01\xff", 3))
                                << std::optional<QStringList>(QStringList { QStringLiteral("a"), QString(),
                                                                            QStringLiteral("\"quoted\"") });
    }

    void keepsAbsentAndEmptyApart()
    {
        QFETCH(std::optional<QString>, body);
        QFETCH(std::optional<QByteArray>, data);
        QFETCH(std::optional<QStringList>, labels);
        // The date has a full microsecond part, .123456. Held as seconds in a double, values of
        // this size lie about 0.24 microseconds apart, so the exact comparison below passes only
        // if reading rounds to the nearest microsecond.
        auto note = TestNote::make(QStringLiteral("n"), at(1234567890123456us));
        note->body = body;
        note->data = data;
        note->labels = labels;
        ModelContext context(m_container);
        context.insert(note);
        context.save();

        const auto stored = storedNote(QStringLiteral("n"));
        QVERIFY(stored);
        QCOMPARE(stored->id, note->id);
        // Presence is compared apart from the value, so that a mix-up of absent and empty shows up
        // as exactly that in the failure message.
        QCOMPARE(stored->body.has_value(), body.has_value());
        QCOMPARE(stored->body, body);
        QCOMPARE(stored->data.has_value(), data.has_value());
        QCOMPARE(stored->data, data);
        QCOMPARE(stored->labels, labels);
        QVERIFY(stored->date == note->date);
    }

    void datesKeepMicrosecondsAndOrder()
    {
        ModelContext context(m_container);
        const TimePoint now = TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 12 / 13)) + 7h + 1us;
        // Inserted as 2, 0, 1 and one microsecond apart, so neither insertion order nor a date cut
        // to milliseconds would reliably give 0, 1, 2.
        for (int k : { 2, 0, 1 })
            context.insert(TestNote::make(QString::number(k), now + std::chrono::microseconds(k)));
        context.save();

        ModelContext reader(reopen());
        const auto notes = reader.fetch(FetchDescriptor<TestNote>().sortedBy(&TestNote::date));
        QCOMPARE(titles(notes), (QStringList { "0", "1", "2" }));
        for (int k = 0; k < 3; ++k)
            QVERIFY(notes[k]->date == now + std::chrono::microseconds(k));
        const auto reversed = reader.fetch(FetchDescriptor<TestNote>().sortedBy(&TestNote::date, SortOrder::Reverse));
        QCOMPARE(titles(reversed), (QStringList { "2", "1", "0" }));
    }

    void datesThatAreNotFiniteLoadAsAbsent_data()
    {
        QTest::addColumn<double>("seconds");
        // SQLite turns a bound NaN into NULL, so this row reaches the reader as a missing value,
        // while the infinities arrive as real numbers.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("+inf") << std::numeric_limits<double>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
        // A finite number, yet far past the roughly 9.2e12 seconds that a 64-bit count of
        // microseconds can hold. Converting it to an integer without a range check would be
        // undefined behaviour, so testing for finiteness alone is not enough.
        QTest::newRow("beyond any time") << 1e300;
    }

    void datesThatAreNotFiniteLoadAsAbsent()
    {
        QFETCH(double, seconds);
        ModelContext context(m_container);
        context.insert(TestNote::make(QStringLiteral("n"), at(5s)));
        context.save();
        // Writes the column directly, since a note's date cannot express these values. No WHERE
        // clause is needed, as the store holds a single row.
        SqliteStatement& update = m_container->database().statement("UPDATE TestNote SET date = ?");
        update.bindReal(0, seconds);
        update.run();

        QCOMPARE(storedNote(QStringLiteral("n"))->date, std::nullopt);

        // The record repairs it, and the repair is what gets stored.
        ModelContext writer(reopen());
        // The date loads as absent here, so assigning one is a change from absent to present that
        // the save has to notice.
        auto note = writer.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::title, QStringLiteral("n")));
        note->date = at(6s);
        writer.save();
        QVERIFY(storedNote(QStringLiteral("n"))->date == at(6s));
    }

    void failedSaveRollsBackToTheStore()
    {
        ModelContext context(m_container);
        auto kept = add(context, QStringLiteral("kept"), at(1s));
        auto doomed = add(context, QStringLiteral("doomed"), at(2s));
        context.save();

        // One insert, one change and one delete are pending together, so the failed save has to
        // undo all three kinds.
        auto added = add(context, QStringLiteral("added"), at(3s));
        kept->body = QStringLiteral("changed");
        context.remove(doomed);
        // The fault is set on the container after the first save, so it strikes the next one. The
        // save of the later record further down is expected to succeed.
        StoreFaults::failNextSaves(*m_container);
        QVERIFY_THROWS_EXCEPTION(ModelStoreError, context.save());

        // Nothing reached the store...
        QVERIFY(!storedNote(QStringLiteral("added")));
        QVERIFY(storedNote(QStringLiteral("doomed")));
        QCOMPARE(storedNote(QStringLiteral("kept"))->body, std::nullopt);
        // ...and the context rolled back to what the store holds: the changed record has its stored
        // values again, and an unrelated later save writes none of what failed.
        QVERIFY(!context.hasChanges());
        // The inserted record is no longer fetched although the test still holds it, and the
        // removed one is back.
        QCOMPARE(titles(context.fetch(FetchDescriptor<TestNote>().sortedBy(&TestNote::date))),
                 (QStringList { "kept", "doomed" }));
        // This is the object the caller has held all along: the rollback resets it in place
        // instead of replacing it.
        QCOMPARE(kept->body, std::nullopt);
        add(context, QStringLiteral("later"), at(4s));
        context.save();
        QVERIFY(storedNote(QStringLiteral("later")));
        QVERIFY(!storedNote(QStringLiteral("added")));
        QVERIFY(storedNote(QStringLiteral("doomed")));
        QCOMPARE(storedNote(QStringLiteral("kept"))->body, std::nullopt);
    }

    // A save writes exactly the records that changed, whatever else the context has read.
    void saveWritesWhatChanged_data()
    {
        // The steps are words separated by spaces, run in order by the test. The three counts are
        // what must be pending just before the final save, and the last column is the titles in
        // the file afterwards, by date.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("inserts");
        QTest::addColumn<int>("updates");
        QTest::addColumn<int>("deletes");
        QTest::addColumn<QStringList>("stored");

        // The notes are dated 0 to 3 seconds and an inserted one 10 seconds, so a new title comes
        // last in date order.
        const QStringList all { "n0", "n1", "n2", "n3" };
        QTest::newRow("insert") << "insert" << 1 << 0 << 0 << (all + QStringList { "new" });
        QTest::newRow("modify") << "modify" << 0 << 1 << 0 << QStringList { "n0", "n1", "changed", "n3" };
        QTest::newRow("delete") << "delete" << 0 << 0 << 1 << QStringList { "n0", "n1", "n3" };
        // The delete absorbs the earlier change: the counts are 0, 0, 1 and not 0, 1, 1.
        QTest::newRow("modify then delete") << "modify delete" << 0 << 0 << 1 << QStringList { "n0", "n1", "n3" };
        // The delete stays: an insert replaces a stored record of the same id, if there is one.
        QTest::newRow("insert then delete") << "insert delete-new" << 0 << 0 << 1 << all;
        // The save in between has nothing to write and may let go of records, but the one the
        // caller holds must stay tracked, or the later change would go unnoticed.
        QTest::newRow("held across a save, modified after it")
            << "hold save modify" << 0 << 1 << 0 << QStringList { "n0", "n1", "changed", "n3" };
        // The failed save puts the title back to n2, which is what lets the second modify find the
        // record by that title. One update is pending in the end, not two.
        QTest::newRow("a failed save, then the change again")
            << "modify fail modify" << 0 << 1 << 0 << QStringList { "n0", "n1", "changed", "n3" };
        QTest::newRow("read everything, change nothing") << "" << 0 << 0 << 0 << all;
        QTest::newRow("everything read through, then a change")
            << "read-through modify" << 0 << 1 << 0 << QStringList { "n0", "n1", "changed", "n3" };
        // Reading the stored rows again must neither overwrite the unsaved title nor drop the
        // changed record.
        QTest::newRow("a change, then everything read through")
            << "modify read-through" << 0 << 1 << 0 << QStringList { "n0", "n1", "changed", "n3" };
        QTest::newRow("held across giving back, modified after it")
            << "hold read-through modify" << 0 << 1 << 0 << QStringList { "n0", "n1", "changed", "n3" };
        QTest::newRow("an insert, then everything read through")
            << "insert read-through" << 1 << 0 << 0 << (all + QStringList { "new" });
        // The row is still in the file during the read, so the pending delete has to survive
        // meeting it again.
        QTest::newRow("a delete, then everything read through") << "delete read-through" << 0 << 0 << 1 << QStringList { "n0", "n1", "n3" };
    }

    void saveWritesWhatChanged()
    {
        QFETCH(QString, steps);
        QFETCH(int, inserts);
        QFETCH(int, updates);
        QFETCH(int, deletes);
        QFETCH(QStringList, stored);
        {
            ModelContext writer(m_container);
            for (int i = 0; i < 4; ++i)
                add(writer, QStringLiteral("n%1").arg(i), at(std::chrono::seconds(i)));
            writer.save();
        }
        ModelContext context(m_container);
        // The context first loads the four records and drops the results, so every row starts from
        // a context that has already read the store, followed by a save with nothing to write.
        QCOMPARE(context.fetch<TestNote>().size(), 4u);
        context.save();
        // Looks the record up by its current title, so it finds nothing once the title has been
        // changed and not rolled back. Steps that come after a change have to reach the record
        // another way.
        const auto target = [&] { return context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::title, QStringLiteral("n2"))); };
        std::shared_ptr<TestNote> held;
        std::shared_ptr<TestNote> added;
        for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("insert")) {
                added = add(context, QStringLiteral("new"), at(10s));
            } else if (step == QLatin1String("modify")) {
                (held ? held : target())->title = QStringLiteral("changed");
            } else if (step == QLatin1String("delete")) {
                // Found by date because a modify step may have renamed it: n2 is dated 2 seconds
                // whatever its title.
                context.remove(context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::date, at(2s))));
            } else if (step == QLatin1String("delete-new")) {
                context.remove(added);
            } else if (step == QLatin1String("hold")) {
                held = target();
            } else if (step == QLatin1String("save")) {
                context.save();
            } else if (step == QLatin1String("read-through")) {
                readThrough(context);
            } else if (step == QLatin1String("fail")) {
                StoreFaults::failNextSaves(*m_container);
                QVERIFY_THROWS_EXCEPTION(ModelStoreError, context.save());
            }
        }
        // Drops the test's own pointer before counting, so a pending insert or delete must be kept
        // by the context itself.
        added.reset();
        const ModelContext::PendingChanges expected { inserts, updates, deletes };
        QCOMPARE(context.pendingChanges(), expected);
        context.save();
        QCOMPARE(context.pendingChanges(), ModelContext::PendingChanges());
        ModelContext reader(reopen());
        QCOMPARE(titles(reader.fetch(FetchDescriptor<TestNote>().sortedBy(&TestNote::date))), stored);
    }

    // Only a save that takes text or data out of the store has it erased from the files.
    void erasureFollowsWhatASaveTakesOut_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("erases");
        QTest::newRow("insert") << "insert" << false;
        QTest::newRow("delete") << "delete" << true;
        QTest::newRow("date") << "date" << false;
        QTest::newRow("pin") << "pin" << false;
        // The stored note has no body, so setting one adds text and takes none out of the file.
        QTest::newRow("text where there was none") << "body" << false;
        QTest::newRow("text replaced") << "title" << true;
        QTest::newRow("data replaced") << "data" << true;
        QTest::newRow("list replaced") << "labels" << true;
    }

    void erasureFollowsWhatASaveTakesOut()
    {
        QFETCH(QString, change);
        QFETCH(bool, erases);
        {
            // The note gets a title, data and a label but no body, so the rows cover replacing a
            // value as well as filling an absent one.
            ModelContext writer(m_container);
            const auto note = add(writer, QStringLiteral("n"), at(1s));
            note->data = QByteArray("bytes");
            note->labels = QStringList { QStringLiteral("label") };
            writer.save();
        }
        ModelContext context(m_container);
        const auto note = context.fetchFirst(FetchDescriptor<TestNote>());
        if (change == QLatin1String("insert"))
            add(context, QStringLiteral("other"));
        else if (change == QLatin1String("delete"))
            context.remove(note);
        else if (change == QLatin1String("date"))
            note->date = at(2s);
        else if (change == QLatin1String("pin"))
            note->isPinned = true;
        else if (change == QLatin1String("body"))
            note->body = QStringLiteral("new text");
        else if (change == QLatin1String("title"))
            note->title = QStringLiteral("renamed");
        else if (change == QLatin1String("data"))
            note->data = QByteArray("other");
        else if (change == QLatin1String("labels"))
            note->labels = QStringList { QStringLiteral("other") };
        // A change name that matches no branch would edit nothing, and would then pass as a row
        // that erases nothing. This check stops that.
        QVERIFY(context.hasChanges());
        // The same request is made in every row, so a difference in the result comes from what the
        // save took out. The scheduler is not advanced here, so an erasure that is owed still
        // shows.
        context.save(ModelContext::LogTruncation::soon);
        QCOMPARE(m_container->isLogTruncationOwed(), erases);
    }

    // What the user deleted is erased a moment after the last delete, what leaves on its own once
    // none came for a while: a burst of requests is one rewrite, after its last request.
    void erasureRunsAfterTheLastRequest_data()
    {
        QTest::addColumn<QStringList>("requests"); // kind@milliseconds
        QTest::addColumn<int>("erasedAt");
        // The expected moments are derived from the container's own delays, so the rows follow
        // when a delay is changed. The delays must stay longer than the gaps in the rows, such as
        // 300 ms and 40 s, for the requests to form one burst.
        const int soon = int(ModelContainer::logTruncationDelay.count());
        const int quiet = int(ModelContainer::quietTruncationDelay.count());
        QTest::newRow("soon") << QStringList { "soon@0" } << soon;
        QTest::newRow("soon twice") << QStringList { "soon@0", "soon@300" } << 300 + soon;
        QTest::newRow("quiet") << QStringList { "quiet@0" } << quiet;
        QTest::newRow("quiet twice") << QStringList { "quiet@0", "quiet@40000" } << 40000 + quiet;
        // The later request brings the erasure forward: it is due at 1000 plus the short delay,
        // not after the long quiet one.
        QTest::newRow("quiet, then soon") << QStringList { "quiet@0", "soon@1000" } << 1000 + soon;
        // A quiet request does not push back an erasure already due sooner: the moment stays at
        // the short delay counted from 0, not from 100.
        QTest::newRow("soon, then quiet") << QStringList { "soon@0", "quiet@100" } << soon;
    }

    void erasureRunsAfterTheLastRequest()
    {
        QFETCH(QStringList, requests);
        QFETCH(int, erasedAt);
        // Three records are enough, since a row makes at most two requests and a request removes
        // one record.
        storeNotes({ "n0", "n1", "n2" });
        ModelContext context(m_container);
        int now = 0;
        // Turns a moment counted from the start into a step from the current one, so the requests
        // in a row must be in ascending order.
        const auto advanceTo = [&](int moment) {
            m_scheduler->advance(std::chrono::milliseconds(moment - now));
            now = moment;
        };
        for (const QString& request : std::as_const(requests)) {
            advanceTo(request.section(QLatin1Char('@'), 1).toInt());
            // Each request needs a real delete, because a save that takes no text out owes no
            // erasure. Which record goes does not matter.
            context.remove(context.fetchFirst(FetchDescriptor<TestNote>()));
            context.save(request.startsWith(QLatin1String("soon")) ? ModelContext::LogTruncation::soon
                                                                   : ModelContext::LogTruncation::whenQuiet);
        }
        // One millisecond before the expected moment the erasure must still be owed, which catches
        // a timer that was not restarted by the last request.
        advanceTo(erasedAt - 1);
        QVERIFY(m_container->isLogTruncationOwed());
        advanceTo(erasedAt);
        // Polls for up to 20 seconds of real time, as the flag may clear some time after the
        // scheduler has reached the moment.
        QTRY_VERIFY_WITH_TIMEOUT(!m_container->isLogTruncationOwed(), 20000);
    }

    // A store that closes with an erasure still owed runs it first: its freed pages go with it.
    void closingRunsTheErasureStillOwed()
    {
        {
            // The inner block ends the context and its notes before the container is released
            // below, so that release can close the store.
            ModelContext context(m_container);
            std::vector<std::shared_ptr<TestNote>> notes;
            for (int i = 0; i < 40; ++i) {
                // Forty bodies of 4000 characters spread over many database pages, so removing
                // thirty of them leaves a good number of pages free.
                notes.push_back(add(context, QStringLiteral("n%1").arg(i), at(std::chrono::seconds(i))));
                notes.back()->body = QString(4000, QLatin1Char('a' + i % 26));
            }
            context.save();
            for (int i = 0; i < 30; ++i)
                context.remove(notes[std::size_t(i)]);
            // Manual time does not move after this, so the long delay cannot run out and the
            // erasure is still owed when the store closes.
            context.save(ModelContext::LogTruncation::whenQuiet);
            QVERIFY(m_container->isLogTruncationOwed());
        }
        m_container.reset();
        // SQLite counts here the unused pages left in the file. Zero shows that closing gave back
        // the pages of the thirty deleted notes and did not merely mark them as free.
        QCOMPARE(reopen()->database().queryInteger("PRAGMA freelist_count"), 0);
    }

    // Reading record by record sees what a fetch sees (pending inserts, changes and deletes) and keeps
    // only the records the visit kept or changed.
    void fetchEachKeepsOnlyWhatTheVisitKeeps()
    {
        storeNotes({ "let go", "kept", "changed in the visit", "deleted", "held" });
        ModelContext context(m_container);
        const auto held = context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::title, QStringLiteral("held")));
        // Leaves an unsaved change on a record the caller holds; the visit must hand out this same
        // object, not a fresh copy from the store.
        held->body = QStringLiteral("held and changed");
        context.remove(context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::title, QStringLiteral("deleted"))));
        add(context, QStringLiteral("pending"));

        QStringList visited;
        std::shared_ptr<TestNote> kept;
        // Weak pointers show whether a record is still alive without keeping it so.
        std::weak_ptr<TestNote> letGo;
        std::weak_ptr<TestNote> changed;
        context.fetchEach(FetchDescriptor<TestNote>(), [&](std::shared_ptr<TestNote> note) {
            visited << note->title;
            if (note->title == QLatin1String("kept"))
                kept = note;
            if (note->title == QLatin1String("let go"))
                letGo = note;
            if (note->title == QLatin1String("changed in the visit")) {
                note->isPinned = true;
                changed = note;
            }
            if (note->title == QLatin1String("held"))
                QCOMPARE(note, held);
        });
        // The read asks for no order, so the titles are sorted before the comparison.
        visited.sort();
        QCOMPARE(visited, (QStringList { "changed in the visit", "held", "kept", "let go", "pending" }));
        QVERIFY(letGo.expired());
        // No caller holds this record any more; it is alive because the context keeps it for its
        // unsaved change.
        QVERIFY(!changed.expired());
        QCOMPARE(context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::id, kept->id)), kept);
        // One insert is "pending", the two updates are "held" and the record pinned in the visit,
        // and the one delete is "deleted". Merely visiting a record counts for nothing.
        QCOMPARE(context.pendingChanges(), (ModelContext::PendingChanges { 1, 2, 1 }));

        context.save();
        ModelContext reader(reopen());
        QCOMPARE(titles(reader.fetch(FetchDescriptor<TestNote>().where(&TestNote::isPinned, true))),
                 QStringList { "changed in the visit" });
        // The note without a date comes first because SQLite sorts NULL before any value in
        // ascending order. The others follow at 1, 2, 3 and 5 seconds.
        QCOMPARE(titles(reader.fetch(FetchDescriptor<TestNote>().sortedBy(&TestNote::date))),
                 (QStringList { "pending", "let go", "kept", "changed in the visit", "held" }));
    }

    // A filtered read visits only the matching records; a visit may remove the record it is given.
    void fetchEachFiltersAndLetsTheVisitRemove()
    {
        // The two matching records stand on either side of one that does not match, so removing
        // the first during the visit must not end the read or skip the second.
        storeNotes({ "a", "b", "a" });
        ModelContext context(m_container);
        int visits = 0;
        context.fetchEach(FetchDescriptor<TestNote>().where(&TestNote::title, QStringLiteral("a")), [&](std::shared_ptr<TestNote> note) {
            QCOMPARE(note->title, QStringLiteral("a"));
            ++visits;
            context.remove(note);
        });
        QCOMPARE(visits, 2);
        context.save();
        QCOMPARE(titles(ModelContext(reopen()).fetch<TestNote>()), QStringList { "b" });
    }

    // A record nobody but the context holds, with nothing unsaved, is let go with its stored values;
    // a record the caller holds stays the one every fetch returns.
    void unheldRecordsAreLetGo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a save with nothing to write") << "save";
        QTest::newRow("a save writing another record") << "save-other";
        QTest::newRow("read through") << "read-through";
        QTest::newRow("a failed save") << "fail";
    }

    void unheldRecordsAreLetGo()
    {
        QFETCH(QString, how);
        storeNotes({ "dropped", "held", "other" });
        ModelContext context(m_container);
        auto notes = context.fetch(FetchDescriptor<TestNote>().sortedBy(&TestNote::date));
        QCOMPARE(titles(notes), (QStringList { "dropped", "held", "other" }));
        // Watches the record without owning it, while the id is copied so that the record can be
        // looked up after the object is gone.
        const std::weak_ptr<TestNote> dropped = notes[0];
        const QUuid droppedId = notes[0]->id;
        // A pointer of its own, so this record stays held when the vector is cleared.
        const auto held = notes[1];
        held->body = QStringLiteral("held and changed");
        if (how == QLatin1String("read-through")) {
            notes.clear();
            readThrough(context);
        } else {
            notes.clear();
            // Dropping the caller's pointers is not enough: the context keeps an unchanged record
            // until its next save or read-through.
            QVERIFY(!dropped.expired());
            if (how == QLatin1String("save-other"))
                context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::title, QStringLiteral("other")))->isPinned = true;
            if (how == QLatin1String("fail")) {
                StoreFaults::failNextSaves(*m_container);
                QVERIFY_THROWS_EXCEPTION(ModelStoreError, context.save());
            } else {
                context.save();
            }
        }
        QVERIFY(dropped.expired());

        // Another context changes the let-go record; this one reads it anew.
        {
            ModelContext writer(m_container);
            writer.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::id, droppedId))->body = QStringLiteral("elsewhere");
            writer.save();
        }
        // The object is gone, so this fetch has to load the row again and shows the other
        // context's text instead of values remembered from before.
        const auto again = context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::id, droppedId));
        QVERIFY(again);
        QCOMPARE(again->title, QStringLiteral("dropped"));
        QCOMPARE(again->body, QStringLiteral("elsewhere"));
        QCOMPARE(context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::id, held->id)), held);
        QCOMPARE(context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::title, QStringLiteral("held"))), held);

        // The held record's change was saved, rolled back, or is still pending.
        QCOMPARE(held->body, how == QLatin1String("fail") ? std::nullopt : std::optional<QString>(QStringLiteral("held and changed")));
        again->isPinned = true;
        // Pinning the reloaded record makes one update. After a read-through there are two,
        // because that row has not yet saved the body of the held record.
        QCOMPARE(context.pendingChanges(), (ModelContext::PendingChanges { 0, how == QLatin1String("read-through") ? 2 : 1, 0 }));
        context.save();
        QVERIFY(storedNote(QStringLiteral("dropped"))->isPinned);
        QCOMPARE(storedNote(QStringLiteral("dropped"))->body, QStringLiteral("elsewhere"));
        QCOMPARE(storedNote(QStringLiteral("held"))->body, held->body);
    }

    // A change made to a record the caller then drops stays, with the record, until a save writes it.
    void changesToDroppedRecordsAreSaved_data()
    {
        QTest::addColumn<QString>("between");
        QTest::newRow("saved next") << "";
        QTest::newRow("everything read through first") << "read-through";
        QTest::newRow("fetched again first") << "fetch";
        QTest::newRow("another context saved first") << "other-context";
    }

    void changesToDroppedRecordsAreSaved()
    {
        QFETCH(QString, between);
        storeNotes({ "a", "b" });
        ModelContext context(m_container);
        std::weak_ptr<TestNote> changed;
        {
            // The block ends the only pointer the caller has, so from here on the renamed record
            // depends on the context.
            auto note = context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::title, QStringLiteral("a")));
            note->title = QStringLiteral("a, renamed");
            changed = note;
        }
        if (between == QLatin1String("read-through")) {
            readThrough(context);
        } else if (between == QLatin1String("fetch")) {
            const auto notes = context.fetch(FetchDescriptor<TestNote>().sortedBy(&TestNote::date));
            QCOMPARE(titles(notes), (QStringList { "a, renamed", "b" }));
            // The fetch must return the object that carries the rename; a second object for the
            // same row would let the change and the fetched values drift apart.
            QCOMPARE(notes[0], changed.lock());
        } else if (between == QLatin1String("other-context")) {
            ModelContext other(m_container);
            // The other context finds the record under its old title, since the rename has not
            // been saved yet.
            other.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::title, QStringLiteral("a")))->isPinned = true;
            other.save();
        }
        QVERIFY(!changed.expired());
        QCOMPARE(context.pendingChanges(), (ModelContext::PendingChanges { 0, 1, 0 }));
        context.save();
        // Once the change is written nothing needs the record, so the save lets it go.
        QVERIFY(changed.expired());
        QVERIFY(!context.hasChanges());
        const auto stored = storedNote(QStringLiteral("a, renamed"));
        QVERIFY(stored);
        // The other context's pin survives because the save writes the changed title and not the
        // whole record, whose copy here was still unpinned.
        QCOMPARE(stored->isPinned, between == QLatin1String("other-context"));
    }

    // A failed save puts held records back to their stored values and lets go of the changed records
    // nobody holds; those read back as stored.
    void failedSaveRollsBackHeldAndLetsGoOfDropped_data()
    {
        QTest::addColumn<bool>("insideTheStore");
        QTest::newRow("refused before writing") << false;
        QTest::newRow("failing inside the store") << true;
    }

    void failedSaveRollsBackHeldAndLetsGoOfDropped()
    {
        QFETCH(bool, insideTheStore);
        ModelContext context(m_container);
        auto held = add(context, QStringLiteral("held"), at(1s));
        // The returned pointer is ignored, so after the save nobody but the context could hold
        // this record.
        add(context, QStringLiteral("dropped"), at(2s));
        context.save();

        held->title = QStringLiteral("held, renamed");
        // Assigned from a temporary, so the record is alive afterwards only because the context
        // keeps what it has fetched.
        std::weak_ptr<TestNote> dropped = context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::title, QStringLiteral("dropped")));
        QVERIFY(!dropped.expired());
        const QUuid droppedId = dropped.lock()->id;
        dropped.lock()->body = QStringLiteral("unsaved");
        // The trigger makes SQLite itself refuse the update, so this row fails during the write;
        // the other uses an injected fault. It can stay in place, because the rest of the test
        // only reads.
        if (insideTheStore)
            m_container->database().execute("CREATE TRIGGER refuse BEFORE UPDATE ON TestNote BEGIN SELECT RAISE(ABORT, 'refused'); END");
        else
            StoreFaults::failNextSaves(*m_container);
        QVERIFY_THROWS_EXCEPTION(ModelStoreError, context.save());

        QCOMPARE(held->title, QStringLiteral("held"));
        QVERIFY(dropped.expired());
        QCOMPARE(context.pendingChanges(), ModelContext::PendingChanges());
        // Loads the let-go record anew by its id; the body must be absent, as the unsaved text
        // went with the old object.
        const auto again = context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::id, droppedId));
        QCOMPARE(again->title, QStringLiteral("dropped"));
        QCOMPARE(again->body, std::nullopt);
        QCOMPARE(context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::id, held->id)), held);
        QCOMPARE(storedNote(QStringLiteral("dropped"))->body, std::nullopt);
        QVERIFY(storedNote(QStringLiteral("held")));
    }

    void saveFailingInsideTheStoreWritesNothing()
    {
        ModelContext context(m_container);
        auto first = add(context, QStringLiteral("first"), at(1s));
        auto second = add(context, QStringLiteral("second"), at(2s));
        context.save();

        // Deletes and updates run before inserts; the insert fails inside the transaction.
        m_container->database().execute(
            "CREATE TRIGGER refuse BEFORE INSERT ON TestNote BEGIN SELECT RAISE(ABORT, 'refused'); END");
        // By the time the insert is refused, this delete and the rename below have already run in
        // the transaction, so the file keeps both notes only if the whole transaction is rolled
        // back.
        context.remove(first);
        second->title = QStringLiteral("second, renamed");
        context.insert(TestNote::make(QStringLiteral("third"), at(3s)));
        QVERIFY_THROWS_EXCEPTION(ModelStoreError, context.save());
        QVERIFY(storedNote(QStringLiteral("first")));
        QVERIFY(storedNote(QStringLiteral("second")));

        QCOMPARE(second->title, QStringLiteral("second"));

        m_container->database().execute("DROP TRIGGER refuse");
        // With the trigger gone this save would succeed in writing anything still queued, so the
        // checks below show that the failed changes were dropped and not kept for a retry.
        context.save();
        QVERIFY(storedNote(QStringLiteral("first")));
        QVERIFY(storedNote(QStringLiteral("second")));
        QVERIFY(!storedNote(QStringLiteral("third")));
    }

    void fetchSeesPendingInsertsAndChangesAndHidesPendingDeletes()
    {
        ModelContext context(m_container);
        auto a = add(context, QStringLiteral("a"), at(1s));
        auto b = add(context, QStringLiteral("b"), at(2s));
        context.save();

        auto c = add(context, QStringLiteral("c"), at(3s));
        context.remove(a);
        b->title = QStringLiteral("x");
        c->title = QStringLiteral("x");

        // Both remaining notes are called "x", so the comparison needs no sort order.
        QCOMPARE(titles(context.fetch<TestNote>()), (QStringList { "x", "x" }));
        // The filter must go by current values: the file still has the title "b" for one of these
        // notes and no row at all for the other.
        const auto byTitle = context.fetch(FetchDescriptor<TestNote>().where(&TestNote::title, QStringLiteral("x")));
        QCOMPARE(byTitle.size(), 2u);
        QVERIFY(context.fetch(FetchDescriptor<TestNote>().where(&TestNote::title, QStringLiteral("b"))).empty());
        // The row is still in the file, but the pending delete hides it even from a lookup by id.
        QVERIFY(!context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::id, a->id)));
        QCOMPARE(context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::id, c->id)), c);
        // A fetch hands out the same object for the same record.
        QCOMPARE(context.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::id, b->id)), b);
    }

    void filterOnAbsentValueFindsAbsentOnly()
    {
        ModelContext context(m_container);
        auto absent = add(context, QStringLiteral("absent"));
        auto empty = add(context, QStringLiteral("empty"));
        // An empty body is present, unlike that of the other note, which was never set.
        empty->body = QString();
        context.save();

        ModelContext reader(reopen());
        // In SQL a comparison "= NULL" matches no row, so a filter on an absent value needs a test
        // for NULL instead.
        QCOMPARE(titles(reader.fetch(FetchDescriptor<TestNote>().where(&TestNote::body, std::nullopt))),
                 QStringList { "absent" });
        QCOMPARE(titles(reader.fetch(FetchDescriptor<TestNote>().where(&TestNote::body, QString()))),
                 QStringList { "empty" });
    }

    void contextsChangingDifferentAttributesKeepBoth()
    {
        ModelContext history(m_container);
        auto note = add(history, QStringLiteral("n"), at(1s));
        note->labels = QStringList();
        history.save();

        // The write-back context stores analysis results while the history holds the record.
        ModelContext writeBack(m_container);
        auto other = writeBack.fetchFirst(FetchDescriptor<TestNote>().where(&TestNote::id, note->id));
        // Each context has its own object for the same row, so changes in one do not show in the
        // other until it reads again.
        QVERIFY(other && other != note);
        other->labels = QStringList { QStringLiteral("cat") };
        other->body = QStringLiteral("recognised");
        writeBack.save();

        // This context still has the old empty label list and no body. Its save must write the pin
        // and the date alone, or it would overwrite what the other context has just stored.
        note->isPinned = true;
        note->date = at(2s);
        history.save();

        auto stored = storedNote(QStringLiteral("n"));
        QVERIFY(stored->isPinned);
        QVERIFY(stored->date == at(2s));
        QCOMPARE(stored->labels, QStringList { QStringLiteral("cat") });
        QCOMPARE(stored->body, QStringLiteral("recognised"));

        // A later fetch brings the other context's values into the unchanged attributes only.
        note->title = QStringLiteral("mine");
        // The result is ignored; the point is that fetching updates the held note in place, except
        // for the title with its unsaved change.
        history.fetch<TestNote>();
        QCOMPARE(note->labels, QStringList { QStringLiteral("cat") });
        QCOMPARE(note->title, QStringLiteral("mine"));
        history.save();
        QCOMPARE(storedNote(QStringLiteral("mine"))->labels, QStringList { QStringLiteral("cat") });
    }

    void removeAllDeletesStoredAndPendingRecords()
    {
        ModelContext context(m_container);
        context.insert(TestNote::make(QStringLiteral("stored")));
        context.save();
        ModelContext other(m_container);
        // This context never loads the other one's record, so removing all records has to work on
        // the store and not just on the objects it knows.
        other.insert(TestNote::make(QStringLiteral("from elsewhere")));
        other.save();
        context.insert(TestNote::make(QStringLiteral("pending")));

        context.removeAll<TestNote>();
        QVERIFY(context.fetch<TestNote>().empty());
        // Inserted after the removal but before the save: the pending removal must not take this
        // record with it.
        context.insert(TestNote::make(QStringLiteral("after")));
        context.save();

        ModelContext reader(reopen());
        QCOMPARE(titles(reader.fetch<TestNote>()), QStringList { "after" });
    }

    void injectedFetchFailureThrows()
    {
        ModelContext context(m_container);
        StoreFaults::failNextFetches(*m_container);
        QVERIFY_THROWS_EXCEPTION(ModelStoreError, context.fetch<TestNote>());
        // The failure applies to a single fetch; the next one works on the same context and finds
        // the store empty.
        QVERIFY(context.fetch<TestNote>().empty());
    }

    void inMemoryStoreBehavesAlike()
    {
        auto memory = ModelContainer::openInMemory(TestNote::schema());
        QVERIFY(memory->isStoredInMemory());
        // Both contexts share one container, because an in-memory store has no file through which
        // a second container could see the records.
        ModelContext writer(memory);
        writer.insert(TestNote::make(QStringLiteral("n")));
        writer.save();
        ModelContext reader(memory);
        QCOMPARE(titles(reader.fetch<TestNote>()), QStringList { "n" });
    }
};

// Supplies a main without a graphical application, so the tests run where there is no display. The
// include after it brings in the moc output, which a Q_OBJECT class defined in a source file
// needs.
QTEST_GUILESS_MAIN(tst_ModelContext)
#include "tst_ModelContext.moc"
