/*
 * Checks which of four outcomes the loader reaches for a given state of the app data folder: the
 * store opened, a damaged one moved aside and replaced, a store in memory, or no container at all.
 * Each test prepares files under a temporary data folder, runs a loader on them, then compares the
 * outcome, the container and the files left on disk. The clock stands at a fixed time, so the name
 * of the recovery folder is known beforehand. Failures that are hard to cause with real files come
 * from a loader subclass that overrides the file operations.
 */
#include "Platform/Directories.h"
#include "ManualClock.h"
#include "Store/ModelContainer.h"
#include "Store/ModelContext.h"
#include "Store/ModelStoreError.h"
#include "Store/ModelStoreLoader.h"
#include "Platform/Platform.h"
#include "Store/SqliteDatabase.h"
#include "Store/SqliteError.h"
#include "TemporaryXdg.h"
#include "TestFiles.h"
#include "TestNote.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <ctime>

using namespace std::chrono_literals;
using Outcome = ModelStoreLoader::Outcome;

Q_DECLARE_METATYPE(Outcome)

namespace {

// 2026-03-04 05:06:07.5 UTC: 14:06 in Tokyo, where the tests run.
const TimePoint recoveryTime = TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 4)) + 5h + 6min + 7s + 500ms;
const QString recoveryStamp = QStringLiteral("2026-03-04T05-06-07Z");

// A loader whose file operations can be made to fail, as a full disk or a vanished folder would.
class FaultyLoader : public ModelStoreLoader {
public:
    // The folder is looked up at construction, so a test makes this loader only after init() has
    // set up the temporary folders.
    FaultyLoader()
        : ModelStoreLoader(TestNote::schema(), Directories::appDataFolder())
    {
    }

    // Counts from 0, so 1 fails the second move; -1 matches no move and lets them all through.
    int failingMove = -1;
    bool failListing = false;
    bool failMemory = false;

protected:
    std::optional<QStringList> listFolder(const QString& folder) const override
    {
        // No value means the listing failed, which an empty list could not tell apart from an
        // empty folder.
        return failListing ? std::nullopt : ModelStoreLoader::listFolder(folder);
    }
    bool moveItem(const QString& from, const QString& to) const override
    {
        // The counter goes up on failed attempts too, and the short circuit keeps the real move
        // from running. With failingMove = 1 the first call compares 0 and moves the file; the
        // second compares 1 and returns false with nothing touched.
        return m_moves++ != failingMove && ModelStoreLoader::moveItem(from, to);
    }
    std::shared_ptr<ModelContainer> openInMemory() const override
    {
        if (failMemory)
            throw ModelStoreError(ModelStoreError::Kind::Unavailable, "no memory");
        return ModelStoreLoader::openInMemory();
    }

private:
    // Mutable because the overridden moveItem is const.
    mutable int m_moves = 0;
};

QStringList entries(const QString& folder)
{
    // Hidden entries are included so that a stray dot file shows up in the comparisons; sorting by
    // name gives them a fixed order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class tst_ModelStoreLoader : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TemporaryXdg> m_xdg;

    QString folder() const { return Directories::appDataFolder(); }
    QString storePath() const { return folder() + QStringLiteral("/default.store"); }
    // Holds only while the clock stands at recoveryTime, as init() sets it.
    QString recovered() const { return folder() + QStringLiteral("/RecoveredStores/") + recoveryStamp; }

    // Loader, container and context are locals that end with this method, so a test can go on to
    // damage or reopen the file.
    void makeStore(const QStringList& titles)
    {
        ModelStoreLoader loader(TestNote::schema(), folder());
        auto container = loader.makeContainer();
        QCOMPARE(loader.outcome(), Outcome::Opened);
        ModelContext context(container);
        for (const QString& title : titles)
            context.insert(TestNote::make(title));
        context.save();
    }

    static QStringList titles(const std::shared_ptr<ModelContainer>& container)
    {
        // A context of its own reads the records from the container, not from the objects another
        // context still holds.
        ModelContext context(container);
        QStringList result;
        for (const auto& note : context.fetch<TestNote>())
            result << note->title;
        // Sorted so that the expected lists do not depend on the order of the fetch.
        result.sort();
        return result;
    }

    // Writes one record and reads it back. The comparison expects that record alone, so this also
    // proves the store was empty and cannot be used on one that already has records.
    static void verifyUsable(const std::shared_ptr<ModelContainer>& container)
    {
        ModelContext context(container);
        context.insert(TestNote::make(QStringLiteral("fresh")));
        context.save();
        QCOMPARE(titles(container), QStringList { "fresh" });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Tokyo is nine hours ahead of UTC, so a stamp made from local time would read 14-06-07
        // and fail. The C library takes up the changed variable at tzset().
        qputenv("TZ", "Asia/Tokyo");
        tzset();
    }

    void init()
    {
        // Runs before every test and every data row, so none sees the files of another.
        m_xdg = std::make_unique<TemporaryXdg>();
        Platform::setClock(std::make_unique<ManualClock>(recoveryTime));
    }

    void cleanup()
    {
        m_xdg.reset();
        Platform::setClock(nullptr);
    }

    void firstStartCreatesTheStore()
    {
        ModelStoreLoader loader(TestNote::schema(), folder());
        auto container = loader.makeContainer();
        QCOMPARE(loader.outcome(), Outcome::Opened);
        QCOMPARE(container->filePath(), storePath());
        QCOMPARE(container->database().queryText("PRAGMA journal_mode"), QStringLiteral("wal"));
        QCOMPARE(container->database().queryInteger("PRAGMA secure_delete"), 1);
        QCOMPARE(container->database().queryInteger("PRAGMA user_version"), 1000000);
        // Comes before the listing, so that the store has been written to and its log exists.
        verifyUsable(container);
        // Every file of the store, side files included, shares its name.
        for (const QString& name : entries(folder()))
            QVERIFY2(name.startsWith(QLatin1String("default.store")), qPrintable(name));
        // The container is still open here; SQLite normally deletes the log when the last
        // connection closes.
        QVERIFY(entries(folder()).contains(QStringLiteral("default.store-wal")));
        const auto permissions = QFile::permissions(folder());
        QVERIFY(permissions & QFile::WriteOwner);
        // No permission bit may be left for the group or for others.
        QCOMPARE(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther), 0);
    }

    void healthyStoreOpensAsItIs()
    {
        makeStore({ QStringLiteral("a"), QStringLiteral("b") });
        ModelStoreLoader loader(TestNote::schema(), folder());
        auto container = loader.makeContainer();
        QCOMPARE(loader.outcome(), Outcome::Opened);
        QCOMPARE(titles(container), (QStringList { "a", "b" }));
        // The recovery folder is made only when a store is moved aside, so its absence shows that
        // nothing was.
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/RecoveredStores")));
    }

    void zeroByteFileOpensAsANewStore()
    {
        // SQLite takes an empty file for an empty database, so this counts as opened and not as
        // recovered.
        writeFile(storePath(), {});
        ModelStoreLoader loader(TestNote::schema(), folder());
        auto container = loader.makeContainer();
        QCOMPARE(loader.outcome(), Outcome::Opened);
        verifyUsable(container);
    }

    void unreadableStoreIsMovedAside_data()
    {
        // The kind selects a branch in the test below. A kind without a branch there falls through
        // to the SQL of the missing attribute, so a new row needs its own.
        QTest::addColumn<QString>("kind");
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("schema of another program") << "foreign";
        QTest::newRow("newer schema version") << "version";
        QTest::newRow("missing attribute") << "attribute";
        QTest::newRow("folder in place of the file") << "folder";
    }

    void unreadableStoreIsMovedAside()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("garbage")) {
            writeFile(storePath(), QByteArray("this is not a database at all ").repeated(200));
        } else if (kind == QLatin1String("truncated")) {
            QStringList many;
            // About 600,000 characters of titles spread the store over many pages. Cutting the
            // file in half then keeps the SQLite header but loses pages it refers to.
            for (int i = 0; i < 300; ++i)
                many << QString(2000, QLatin1Char('a' + i % 26));
            makeStore(many);
            QVERIFY(QFile::resize(storePath(), QFileInfo(storePath()).size() / 2));
        } else if (kind == QLatin1String("folder")) {
            // A file below this path turns default.store itself into a folder.
            writeFile(storePath() + QStringLiteral("/inside"), "x");
        } else {
            // SQLite creates a missing file but not a missing folder.
            QDir().mkpath(folder());
            auto db = SqliteDatabase::openFile(storePath());
            // Each text leaves one thing wrong: the foreign one sets no application_id, the second
            // has a higher user_version than the 1000000 of a new store, and the last has matching
            // numbers but a table without the body column.
            const QByteArray sql = kind == QLatin1String("foreign") ? "CREATE TABLE things (name TEXT)"
                : kind == QLatin1String("version")
                ? "PRAGMA application_id = 1364610097; PRAGMA user_version = 2000000"
                : "PRAGMA application_id = 1364610097; PRAGMA user_version = 1000000;"
                  "CREATE TABLE TestNote (id TEXT PRIMARY KEY, date REAL, isPinned INTEGER, title TEXT)";
            db->execute(sql);
        }
        const QByteArray original = readFile(storePath());
        // These neighbours test the rule for what moves: names that begin with default.store go
        // along, even an unusual one such as -journal.old. A leading dot or another name keeps a
        // file where it is.
        writeFile(storePath() + QStringLiteral("-wal"), "stale log");
        writeFile(storePath() + QStringLiteral("-journal.old"), "old journal");
        writeFile(folder() + QStringLiteral("/.default.store-hidden"), "not the store's");
        writeFile(folder() + QStringLiteral("/notes.txt"), "keep");
        writeFile(folder() + QStringLiteral("/ImageCache/a.png"), "png");

        ModelStoreLoader loader(TestNote::schema(), folder());
        auto container = loader.makeContainer();
        QCOMPARE(loader.outcome(), Outcome::Recovered);
        QCOMPARE(loader.recoveryFolder(), recovered());
        // Writing to the new store before the checks below also shows that it does not touch the
        // files moved aside.
        verifyUsable(container);

        QCOMPARE(entries(recovered()).first(), QStringLiteral("default.store"));
        for (const QString& name : entries(recovered()))
            QVERIFY(name.startsWith(QLatin1String("default.store")));
        QCOMPARE(readFile(recovered() + QStringLiteral("/default.store")), original);
        QCOMPARE(readFile(recovered() + QStringLiteral("/default.store-wal")), QByteArray("stale log"));
        QCOMPARE(readFile(recovered() + QStringLiteral("/default.store-journal.old")), QByteArray("old journal"));
        QCOMPARE(readFile(folder() + QStringLiteral("/notes.txt")), QByteArray("keep"));
        QCOMPARE(readFile(folder() + QStringLiteral("/.default.store-hidden")), QByteArray("not the store's"));
        QCOMPARE(readFile(folder() + QStringLiteral("/ImageCache/a.png")), QByteArray("png"));
        QCOMPARE(entries(folder() + QStringLiteral("/RecoveredStores")), QStringList { recoveryStamp });
    }

    void secondRecoveryInTheSameSecondReplacesTheFirst()
    {
        writeFile(storePath(), QByteArray("first garbage ").repeated(100));
        // The container is dropped at the end of the statement, so the new store is not held open
        // while its files are replaced.
        ModelStoreLoader(TestNote::schema(), folder()).makeContainer();
        // Side files of the first new store would otherwise lie beside the second garbage and be
        // moved along with it.
        QFile::remove(storePath() + QStringLiteral("-wal"));
        QFile::remove(storePath() + QStringLiteral("-shm"));
        writeFile(storePath(), QByteArray("second garbage ").repeated(100));

        // The clock has not moved, so this recovery gets the same folder name as the first and its
        // file has to take the place of the old one.
        ModelStoreLoader loader(TestNote::schema(), folder());
        verifyUsable(loader.makeContainer());
        QCOMPARE(loader.outcome(), Outcome::Recovered);
        QCOMPARE(readFile(recovered() + QStringLiteral("/default.store")), QByteArray("second garbage ").repeated(100));
    }

    void recoveryStampIsUtcWithoutColons_data()
    {
        QTest::addColumn<TimePoint>("time");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("reference date") << Clock::referenceDate() << "2001-01-01T00-00-00Z";
        // 7.5 s + 0.499999 s = 7.999999 s, which rounding would turn into 08.
        QTest::newRow("fraction dropped") << recoveryTime + 499999us << "2026-03-04T05-06-07Z";
        // In Tokyo this is already 08:59:59 on 1 January 2027, so local time would get even the
        // year wrong.
        QTest::newRow("late evening") << TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 12 / 31)) + 23h + 59min
                + 59s << "2026-12-31T23-59-59Z";
    }

    void recoveryStampIsUtcWithoutColons()
    {
        QFETCH(TimePoint, time);
        QFETCH(QString, stamp);
        QCOMPARE(ModelStoreLoader::recoveryStamp(time), stamp);
    }

    void plainFileInPlaceOfTheAppFolderGivesMemoryStore()
    {
        // A plain file at this path means that neither a store nor a recovery folder can be made
        // below it.
        writeFile(folder(), "someone else's file");
        ModelStoreLoader loader(TestNote::schema(), folder());
        auto container = loader.makeContainer();
        QCOMPARE(loader.outcome(), Outcome::InMemory);
        QVERIFY(container->isStoredInMemory());
        verifyUsable(container);
        QCOMPARE(readFile(folder()), QByteArray("someone else's file"));
    }

    void missingDataFolderGivesMemoryStore()
    {
        // rmdir removes only an empty folder, and the path must be free before a file can take its
        // place.
        QVERIFY(QDir().rmdir(m_xdg->dataHome()));
        writeFile(m_xdg->dataHome(), "a file where the data folder belongs");
        ModelStoreLoader fromFile(TestNote::schema(), folder());
        QVERIFY(fromFile.makeContainer()->isStoredInMemory());
        QCOMPARE(fromFile.outcome(), Outcome::InMemory);

        ModelStoreLoader withoutFolder(TestNote::schema(), QString());
        QVERIFY(withoutFolder.makeContainer()->isStoredInMemory());
        QCOMPARE(withoutFolder.outcome(), Outcome::InMemory);
    }

    void recoveryFolderThatCannotBeMadeLeavesTheStore()
    {
        writeFile(storePath(), QByteArray("garbage ").repeated(100));
        // The name of the recovery folder is taken by a file, so the garbage has nowhere to go and
        // must stay byte for byte.
        writeFile(folder() + QStringLiteral("/RecoveredStores"), "in the way");
        ModelStoreLoader loader(TestNote::schema(), folder());
        QVERIFY(loader.makeContainer()->isStoredInMemory());
        QCOMPARE(loader.outcome(), Outcome::InMemory);
        QCOMPARE(readFile(storePath()), QByteArray("garbage ").repeated(100));
    }

    void failedMoveStopsAndLeavesTheRest()
    {
        writeFile(storePath(), QByteArray("garbage ").repeated(100));
        writeFile(storePath() + QStringLiteral("-a"), "a");
        writeFile(storePath() + QStringLiteral("-b"), "b");
        FaultyLoader loader;
        loader.failingMove = 1;
        QVERIFY(loader.makeContainer()->isStoredInMemory());
        QCOMPARE(loader.outcome(), Outcome::InMemory);
        // Listing order is by name: default.store moved, then the move of default.store-a failed.
        QCOMPARE(entries(recovered()), QStringList { "default.store" });
        // The files after the failed move stay, and the one already moved is not brought back. The
        // loader turns to memory and does not start a new store beside old side files.
        QVERIFY(QFileInfo::exists(storePath() + QStringLiteral("-a")));
        QVERIFY(QFileInfo::exists(storePath() + QStringLiteral("-b")));
    }

    void unlistableFolderMovesNothing()
    {
        writeFile(storePath(), QByteArray("garbage ").repeated(100));
        FaultyLoader loader;
        loader.failListing = true;
        QVERIFY(loader.makeContainer()->isStoredInMemory());
        QCOMPARE(loader.outcome(), Outcome::InMemory);
        QCOMPARE(readFile(storePath()), QByteArray("garbage ").repeated(100));
        // The folder is listed before the recovery folder is made, so a failed listing leaves no
        // empty one behind.
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/RecoveredStores")));
    }

    void withoutAnyStoreThereIsNoContainer()
    {
        writeFile(folder(), "in the way");
        FaultyLoader loader;
        // With the disk blocked by the file above, memory is the last resort. Its exception must
        // not leave makeContainer, which returns null instead.
        loader.failMemory = true;
        QVERIFY(!loader.makeContainer());
        QCOMPARE(loader.outcome(), Outcome::Unavailable);
    }

    void lockedStoreIsNeverMovedAside()
    {
        makeStore({ QStringLiteral("precious") });
        // Another program holds the store's lock for longer than the loader waits.
        auto holder = SqliteDatabase::openFile(storePath());
        // The update only makes the transaction a writing one; it is rolled back below, so the
        // record stays as it was.
        holder->execute("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE TestNote SET isPinned = 1");

        ModelStoreLoader loader(TestNote::schema(), folder());
        auto container = loader.makeContainer();
        // A lock says nothing about the contents, so the loader must not treat the store as
        // damaged; it works in memory for this run.
        QCOMPARE(loader.outcome(), Outcome::InMemory);
        QVERIFY(container->isStoredInMemory());
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/RecoveredStores")));

        holder->execute("ROLLBACK");
        // In exclusive locking mode SQLite keeps its lock after the transaction ends, so the
        // connection has to close before the next loader can open the file.
        holder.reset();
        ModelStoreLoader later(TestNote::schema(), folder());
        QCOMPARE(titles(later.makeContainer()), QStringList { "precious" });
        QCOMPARE(later.outcome(), Outcome::Opened);
    }
};

QTEST_GUILESS_MAIN(tst_ModelStoreLoader)
#include "tst_ModelStoreLoader.moc"
