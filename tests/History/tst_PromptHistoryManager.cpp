/*
 * Exercises a list of prompts kept newest first, both with a store behind it and in memory alone.
 * The cases that take a withStore column run in both modes and compare the published list with
 * what verifyMirrored() reads back from the container. init() installs a manual clock before a
 * manager is made, because addAll() moves that clock between prompts and the resulting dates
 * decide the order of the records. The later cases work on the store directly, planting records
 * the manager would not write itself or making the next fetch or save fail, and then check what is
 * published and what stays stored.
 */
#include "History/PromptHistoryManager.h"
#include "StoreFaults.h"
#include "Model/AppModelStore.h"
#include "ManualClock.h"
#include "Store/ModelContext.h"
#include "Platform/Platform.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A fixed instant, so the expected dates are exact and do not depend on when the tests run.
const TimePoint start = Clock::fromSecondsSinceReferenceDate(800000000.0);

// numbered(1, 3) gives "prompt 1", "prompt 2", "prompt 3"; a count of zero gives an empty list.
QStringList numbered(int first, int count)
{
    QStringList prompts;
    for (int i = first; i < first + count; ++i)
        prompts << QStringLiteral("prompt %1").arg(i);
    return prompts;
}

} // namespace

class tst_PromptHistoryManager : public QObject {
    Q_OBJECT

private:
    // Not owned: init() hands the clock to Platform and keeps this pointer to move the time, so
    // use it only between init() and cleanup().
    ManualClock* m_clock = nullptr;
    // Null in the memory mode; verifyMirrored() takes that as the sign that there are no records
    // to compare.
    std::shared_ptr<ModelContainer> m_container;
    std::unique_ptr<PromptHistoryManager> m_manager;

    // A null container is how the manager is told to work without a store. Call this after init(),
    // so that the manual clock is already in place.
    void makeManager(bool withStore)
    {
        m_container = withStore ? ModelContainer::openInMemory(AppModelStore::schema()) : nullptr;
        m_manager = std::make_unique<PromptHistoryManager>(m_container);
    }

    // Adds the prompts in order, one second apart, so the last one is the newest.
    void addAll(const QStringList& prompts)
    {
        for (const QString& prompt : prompts) {
            // Moving the clock before each prompt gives the first one start + 1s and no two the
            // same date. With equal dates the order of storedRecords() would be left open.
            m_clock->advance(1s);
            m_manager->add(prompt);
        }
    }

    // Reads through a context of its own, so the result is what was saved to the container, not
    // changes still pending in some other context. It needs a container, so a case that runs in
    // both modes has to check for one first.
    std::vector<std::shared_ptr<PromptHistoryItemModel>> storedRecords() const
    {
        ModelContext context(m_container);
        return context.fetch(FetchDescriptor<PromptHistoryItemModel>().sortedBy(&PromptHistoryItemModel::createdAt,
                                                                               SortOrder::Reverse));
    }

    QStringList storedPrompts() const
    {
        QStringList prompts;
        for (const auto& record : storedRecords())
            prompts << record->prompt;
        return prompts;
    }

    // The stored records equal the published list whenever a store is in use.
    void verifyMirrored() const
    {
        // By default a failing QCOMPARE returns from this helper only: the calling test is marked
        // as failed but runs on.
        if (m_container)
            QCOMPARE(storedPrompts(), m_manager->history());
    }

    // Shared by the _data slots. The column name has to match the QFETCH in the tests, and the two
    // rows make Qt Test run each of those tests once per mode.
    static void withStoreData()
    {
        QTest::addColumn<bool>("withStore");
        QTest::newRow("store") << true;
        QTest::newRow("memory") << false;
    }

private Q_SLOTS:
    void init()
    {
        auto clock = std::make_unique<ManualClock>(start);
        // The pointer has to be taken before the move, which leaves the local unique_ptr null.
        m_clock = clock.get();
        Platform::setClock(std::move(clock));
    }

    void cleanup()
    {
        // Taken down in reverse order of setup, so the manager goes while its container and clock
        // are still there.
        m_manager.reset();
        m_container.reset();
        Platform::setClock(nullptr);
    }

    void addTrimsAndPutsNewestFirst_data() { withStoreData(); }
    void addTrimsAndPutsNewestFirst()
    {
        QFETCH(bool, withStore);
        makeManager(withStore);
        addAll({ QStringLiteral("Shorten"), QStringLiteral("  Fix grammar\n") });
        QCOMPARE(m_manager->history(), QStringList({ QStringLiteral("Fix grammar"), QStringLiteral("Shorten") }));
        verifyMirrored();
    }

    void addingAgainMovesToFront_data() { withStoreData(); }
    void addingAgainMovesToFront()
    {
        QFETCH(bool, withStore);
        makeManager(withStore);
        // The last prompt is trimmed before it is compared, so " a " counts as the "a" already
        // there. The list goes from c, b, a to a, c, b instead of growing to four.
        addAll({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral(" a ") });
        QCOMPARE(m_manager->history(), QStringList({ QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b") }));
        verifyMirrored();
        // Moving to the front renews the date as well: after four additions the record reads start
        // + 4s, not the start + 1s of the first "a". Otherwise a later load, which goes by date,
        // would put it back behind the others.
        if (withStore)
            QCOMPARE(*storedRecords().front()->createdAt, m_clock->now());
    }

    void oldestDropsBeyondTheLimit_data() { withStoreData(); }
    void oldestDropsBeyondTheLimit()
    {
        QFETCH(bool, withStore);
        makeManager(withStore);
        // One more than the limit of 100, so just "prompt 1" falls out and 2 to 101 remain.
        addAll(numbered(1, 101));
        QCOMPARE(m_manager->history().size(), 100);
        QCOMPARE(m_manager->history().front(), QStringLiteral("prompt 101"));
        QCOMPARE(m_manager->history().back(), QStringLiteral("prompt 2"));
        verifyMirrored();
    }

    void blankPromptChangesNothing_data() { withStoreData(); }
    void blankPromptChangesNothing()
    {
        QFETCH(bool, withStore);
        makeManager(withStore);
        addAll({ QStringLiteral("a") });
        // Created after the first prompt, so it counts only signals caused by the blank ones. The
        // second of those is a null string, which must be treated like blanks.
        QSignalSpy published(m_manager.get(), &PromptHistoryManager::historyChanged);
        addAll({ QStringLiteral(" \n\t "), QString() });
        QCOMPARE(published.count(), 0);
        QCOMPARE(m_manager->history(), QStringList({ QStringLiteral("a") }));
        verifyMirrored();
    }

    void removeUsesTheTextAsGiven_data() { withStoreData(); }
    void removeUsesTheTextAsGiven()
    {
        QFETCH(bool, withStore);
        makeManager(withStore);
        addAll({ QStringLiteral("x"), QStringLiteral("y") });
        // Unlike add(), remove() does not trim: "x " matches no entry, and both prompts stay.
        m_manager->remove(QStringLiteral("x "));
        QCOMPARE(m_manager->history(), QStringList({ QStringLiteral("y"), QStringLiteral("x") }));
        m_manager->remove(QStringLiteral("x"));
        QCOMPARE(m_manager->history(), QStringList({ QStringLiteral("y") }));
        verifyMirrored();
    }

    void clearAllEmptiesTheHistory_data() { withStoreData(); }
    void clearAllEmptiesTheHistory()
    {
        QFETCH(bool, withStore);
        makeManager(withStore);
        addAll(numbered(1, 3));
        m_manager->clearAll();
        QVERIFY(m_manager->history().isEmpty());
        // With a store this compares two empty lists, so the records have to be gone too.
        verifyMirrored();
    }

    void suggestions_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("limit");
        // "Fix typos in this" starts with the query, so it comes before the newer "Please FIX
        // typos", which only contains it. The entry "fix" equals the query and would add nothing.
        QTest::addColumn<QStringList>("expected");
        // History, newest first: "Make it formal", "Please FIX typos", "Fix typos in this", "fix", "Translate".
        QTest::newRow("prefix first, equal left out")
            << QStringLiteral("fix") << 5
            << QStringList({ QStringLiteral("Fix typos in this"), QStringLiteral("Please FIX typos") });
        QTest::newRow("query trimmed") << QStringLiteral("  fix \n") << 5
                                       << QStringList({ QStringLiteral("Fix typos in this"),
                                                        QStringLiteral("Please FIX typos") });
        // Matching ignores letter case, but the test for an equal entry does not, so "fix" is
        // offered for "FIX". Of the two prefix matches the newer comes first.
        QTest::newRow("other letter case is offered")
            << QStringLiteral("FIX") << 5
            << QStringList({ QStringLiteral("Fix typos in this"), QStringLiteral("fix"),
                             QStringLiteral("Please FIX typos") });
        QTest::newRow("limited") << QStringLiteral("fix") << 1 << QStringList({ QStringLiteral("Fix typos in this") });
        QTest::newRow("no match") << QStringLiteral("summarise") << 5 << QStringList();
        // A query that is blank after trimming filters nothing, so the limit alone cuts the list,
        // here to the two newest.
        QTest::newRow("blank query gives the newest")
            << QStringLiteral("  ") << 2 << QStringList({ QStringLiteral("Make it formal"), QStringLiteral("Please FIX typos") });
        QTest::newRow("empty query beyond the count")
            << QString() << 9
            << QStringList({ QStringLiteral("Make it formal"), QStringLiteral("Please FIX typos"),
                             QStringLiteral("Fix typos in this"), QStringLiteral("fix"), QStringLiteral("Translate") });
        QTest::newRow("limit 0") << QString() << 0 << QStringList();
        QTest::newRow("limit 0 with a query") << QStringLiteral("fix") << 0 << QStringList();
        // A negative limit gives an empty list, like 0, even though the query has matches.
        QTest::newRow("negative limit") << QStringLiteral("fix") << -1 << QStringList();
    }

    void suggestions()
    {
        QFETCH(QString, query);
        QFETCH(int, limit);
        // The store plays no part in matching, so memory mode is enough. The prompts below are
        // listed oldest first, since addAll() makes the last one the newest.
        makeManager(false);
        addAll({ QStringLiteral("Translate"), QStringLiteral("fix"), QStringLiteral("Fix typos in this"),
                 QStringLiteral("Please FIX typos"), QStringLiteral("Make it formal") });
        QTEST(m_manager->suggestions(query, limit), "expected");
    }

    void loadRepairsTheStore()
    {
        m_container = ModelContainer::openInMemory(AppModelStore::schema());
        {
            // The records are written past the manager, because add() would trim the text, merge
            // the duplicates and refuse the blank one.
            ModelContext context(m_container);
            const auto insert = [&](const QString& prompt, TimePoint createdAt) {
                context.insert(std::make_shared<PromptHistoryItemModel>(prompt, createdAt));
            };
            // "repeated" three times, the newest copy untrimmed; then 150 distinct, newer ones.
            insert(QStringLiteral("repeated"), start + 1s);
            insert(QStringLiteral("repeated"), start + 2s);
            insert(QStringLiteral("  repeated\n"), start + 3s);
            insert(QStringLiteral("   "), start + 4s);
            // Dated start + 10s to start + 159s, so all of them are newer than the repeated
            // prompt.
            const QStringList distinct = numbered(1, 150);
            for (int i = 0; i < distinct.size(); ++i)
                insert(distinct[i], start + 10s + std::chrono::seconds(i));
            context.save();
        }
        // The constructor loads by itself. Of 154 records the blank one goes and the three copies
        // become one; the newest 100 of the remaining 151 are prompts 150 down to 51. The surplus
        // must leave the store as well, or verifyMirrored() fails.
        m_manager = std::make_unique<PromptHistoryManager>(m_container);
        QCOMPARE(m_manager->history().size(), 100);
        QCOMPARE(m_manager->history().front(), QStringLiteral("prompt 150"));
        QCOMPARE(m_manager->history().back(), QStringLiteral("prompt 51"));
        verifyMirrored();

        // With room for it, the newest copy of the repeated prompt is kept, trimmed, with its date.
        m_manager->clearAll();
        {
            ModelContext context(m_container);
            context.insert(std::make_shared<PromptHistoryItemModel>(QStringLiteral("repeated"), start + 1s));
            context.insert(std::make_shared<PromptHistoryItemModel>(QStringLiteral(" repeated\n"), start + 3s));
            context.insert(std::make_shared<PromptHistoryItemModel>(QStringLiteral("other"), start + 2s));
            context.save();
        }
        // The manager already exists and the records came in through another context, so it has to
        // be told to read again.
        m_manager->load();
        QCOMPARE(m_manager->history(), QStringList({ QStringLiteral("repeated"), QStringLiteral("other") }));
        // Had the copy from start + 1s been kept, "other" at start + 2s would come first.
        QCOMPARE(*storedRecords().front()->createdAt, start + 3s);
        verifyMirrored();
    }

    void failedStoreOperationsLeaveTheHistoryStale_data()
    {
        QTest::addColumn<QString>("operation");
        // True makes the next fetch fail, false the next save. For "clear" the fetch fault is what
        // makes the deletion fail.
        QTest::addColumn<bool>("failFetch");
        QTest::newRow("add, fetch") << QStringLiteral("add") << true;
        QTest::newRow("add, save") << QStringLiteral("add") << false;
        QTest::newRow("remove, fetch") << QStringLiteral("remove") << true;
        QTest::newRow("remove, save") << QStringLiteral("remove") << false;
        QTest::newRow("clear, deletion") << QStringLiteral("clear") << true;
        QTest::newRow("clear, save") << QStringLiteral("clear") << false;
    }

    void failedStoreOperationsLeaveTheHistoryStale()
    {
        QFETCH(QString, operation);
        QFETCH(bool, failFetch);
        makeManager(true);
        addAll({ QStringLiteral("a"), QStringLiteral("b") });
        const QStringList before = m_manager->history();
        QSignalSpy published(m_manager.get(), &PromptHistoryManager::historyChanged);
        // Set only now, so that "a" and "b" are saved normally and the fault hits the operation
        // under test.
        failFetch ? StoreFaults::failNextFetches(*m_container) : StoreFaults::failNextSaves(*m_container);
        if (operation == QLatin1String("add"))
            addAll({ QStringLiteral("c") });
        else if (operation == QLatin1String("remove"))
            m_manager->remove(QStringLiteral("a"));
        else
            m_manager->clearAll();
        QCOMPARE(published.count(), 0);
        QCOMPARE(m_manager->history(), before);

        // Nothing of the failed operation goes out with the next change that saves.
        addAll({ QStringLiteral("d") });
        const QStringList after = m_manager->history();
        QCOMPARE(after.front(), QStringLiteral("d"));
        // A leftover of the failed add would bring "c" in here, and a leftover of the failed
        // remove or clear would take "a" away.
        QVERIFY(!after.contains(QStringLiteral("c")));
        QVERIFY(after.contains(QStringLiteral("a")));
        verifyMirrored();
    }

    void failedFetchAtLoadPublishesNothingAndKeepsTheRecords()
    {
        makeManager(true);
        addAll({ QStringLiteral("a"), QStringLiteral("b") });
        StoreFaults::failNextFetches(*m_container);
        m_manager->load();
        // A failed load leaves the published list empty instead of keeping the old one, but
        // deletes no records. The second load, with the fault used up, brings both prompts back.
        QVERIFY(m_manager->history().isEmpty());
        QCOMPARE(storedPrompts(), QStringList({ QStringLiteral("b"), QStringLiteral("a") }));
        m_manager->load();
        QCOMPARE(m_manager->history(), QStringList({ QStringLiteral("b"), QStringLiteral("a") }));
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_PromptHistoryManager)
#include "tst_PromptHistoryManager.moc"
