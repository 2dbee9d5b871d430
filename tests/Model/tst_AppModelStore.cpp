/*
 * Checks the app's store from its schema to records read back from disk. Each test gets temporary
 * folders and no shared store, so the first call of AppModelStore::shared() opens a new one inside
 * them. Tests that need proof of what is on disk drop the shared store and read through reopen(),
 * which opens the file itself. The last two cases damage a stored date and block the data folder,
 * to check the repair and the fallback to memory.
 */
#include "Model/AppModelStore.h"
#include "Platform/Directories.h"
#include "ManualClock.h"
#include "Platform/Platform.h"
#include "Store/SqliteDatabase.h"
#include "TemporaryXdg.h"

#include <QFile>
#include <QTest>
#include <limits>

using namespace std::chrono_literals;
using Outcome = ModelStoreLoader::Outcome;

namespace {

// 2026-12-13 at 08:00:00.123456. The odd microseconds are there so that a loss of precision on the
// way through the store would show.
const TimePoint now = TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 12 / 13)) + 8h + 123456us;

// Keeps the order in which the entity lists its attributes, so the comparisons below check order
// as well as names.
QStringList attributeNames(const ModelEntityBase& entity)
{
    QStringList names;
    for (const ModelAttribute& attribute : entity.attributes())
        names << QString::fromLatin1(attribute.name);
    return names;
}

// Sets empty strings, byte arrays and a list next to filled values, so that an empty value changed
// by storing makes the final comparison fail.
ClipboardItemModel filledRecord()
{
    ClipboardItemModel record;
    record.id = QUuid::createUuid();
    record.date = now;
    record.isPinned = true;
    record.type = QStringLiteral("image");
    record.textContent = QString();
    record.textRTFData = QByteArray("{\\rtf1 x}");
    record.textRTFDData = QByteArray();
    record.textHTMLData = QByteArray("<b>x</b>");
    record.noteText = QStringLiteral("  note  ");
    record.sourceAppName = QStringLiteral("Editor");
    record.sourceBundleIdentifier = QStringLiteral("org.example.Editor.desktop");
    record.sourceBundlePath = QStringLiteral("/usr/bin/editor");
    record.sourceWindowTitle = QStringLiteral("draft — Editor");
    record.sourceURLString = QStringLiteral("https://example.org/?q=1");
    record.sourceDocument = QStringLiteral("/home/u/draft.txt");
    record.sourceElementRole = QStringLiteral("text");
    record.sourceElementTitle = QString();
    record.sourceElementDescription = QStringLiteral("body");
    record.sourcePasteboardTypes = QStringList { QStringLiteral("text/plain"), QStringLiteral("text/html") };
    record.imageDiskPath = QStringLiteral("/home/u/.local/share/Quorvel/ImageCache/a.png");
    // The length is given explicitly. The first byte, 0x89, cannot begin UTF-8 text, so the data
    // has to be stored as raw bytes.
    record.imageThumbnailData = QByteArray("\x89PNG\r\n", 6);
    record.imageSHA256 = QString();
    record.imageRecognizedText = QStringLiteral("Hello\nWorld");
    record.imageDetectedLabels = QStringList();
    return record;
}

} // namespace

class tst_AppModelStore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TemporaryXdg> m_xdg;

    // Goes to the file directly and leaves AppModelStore alone, so the shared store stays unset.
    // The path has to be the one that shared() uses.
    static std::shared_ptr<ModelContainer> reopen()
    {
        return ModelContainer::openFile(AppModelStore::schema(), Directories::appDataFolder() + QStringLiteral("/default.store"));
    }

private Q_SLOTS:
    void init()
    {
        // The temporary folders come first, as the store that shared() opens on demand must land
        // in them and not in the user's own data folder.
        m_xdg = std::make_unique<TemporaryXdg>();
        Platform::setClock(std::make_unique<ManualClock>(now));
        AppModelStore::setShared(nullptr);
    }

    void cleanup()
    {
        // The store is dropped before the folders that hold its file.
        AppModelStore::setShared(nullptr);
        Platform::setClock(nullptr);
        m_xdg.reset();
    }

    void schemaHoldsBothRecordsUnderTheirAttributeNames()
    {
        const ModelSchema schema = AppModelStore::schema();
        QCOMPARE(schema.entities().size(), 2u);
        QCOMPARE(schema.entities()[0]->name(), QByteArray("ClipboardItemModel"));
        // The names must match in order too; index 0 is the clipboard entity and index 1 the
        // prompt history.
        QCOMPARE(attributeNames(*schema.entities()[0]), ClipboardItemModel::schemaMetadata());
        QCOMPARE(schema.entities()[1]->name(), QByteArray("PromptHistoryItemModel"));
        QCOMPARE(attributeNames(*schema.entities()[1]), (QStringList { "id", "prompt", "createdAt" }));
        QCOMPARE(schema.version().major, 1);
        QCOMPARE(schema.version().minor, 0);
        QCOMPARE(schema.version().patch, 0);
    }

    void sharedStoreOpensDefaultStoreInTheDataFolder()
    {
        AppModelStore& store = AppModelStore::shared();
        // shared() opens the store once and gives the same object on later calls.
        QCOMPARE(&AppModelStore::shared(), &store);
        QVERIFY(store.openedNormally());
        QCOMPARE(store.container()->filePath(), m_xdg->dataHome() + QStringLiteral("/Quorvel/default.store"));
    }

    void clipboardRecordsComeBackAsTheyWereSaved_data()
    {
        QTest::addColumn<bool>("filled");
        QTest::newRow("every attribute, empty ones included") << true;
        QTest::newRow("only what a record must hold") << false;
    }

    void clipboardRecordsComeBackAsTheyWereSaved()
    {
        QFETCH(bool, filled);
        ClipboardItemModel record;
        if (filled) {
            record = filledRecord();
        } else {
            record.id = QUuid::createUuid();
            // The attributes not set here keep their defaults, which must come back unchanged as
            // well.
            record.date = now;
            record.type = QStringLiteral("text");
            record.textContent = QStringLiteral("plain");
        }
        ModelContext context(AppModelStore::shared().container());
        context.insert(std::make_shared<ClipboardItemModel>(record));
        context.save();
        AppModelStore::setShared(nullptr);

        // A second container opened on the file, so the record found here was really written to
        // disk.
        ModelContext reader(reopen());
        const auto stored = reader.fetchFirst(FetchDescriptor<ClipboardItemModel>().where(&ClipboardItemModel::id, record.id));
        QVERIFY(stored);
        QVERIFY(*stored == record);
    }

    void promptsAreFoundByTextNewestFirst()
    {
        ModelContext context(AppModelStore::shared().container());
        // Gives "fix" at now, "other" one microsecond later and "fix" again at two.
        for (int k = 0; k < 3; ++k)
            context.insert(std::make_shared<PromptHistoryItemModel>(k == 1 ? QStringLiteral("other") : QStringLiteral("fix"),
                                                                   now + std::chrono::microseconds(k)));
        context.save();
        // Not saved on purpose: the fetch has to combine this pending record with the stored ones
        // and sort them together, so it comes first.
        context.insert(std::make_shared<PromptHistoryItemModel>(QStringLiteral("fix"), now + 5us));

        const auto found = context.fetch(FetchDescriptor<PromptHistoryItemModel>()
                                             .where(&PromptHistoryItemModel::prompt, QStringLiteral("fix"))
                                             .sortedBy(&PromptHistoryItemModel::createdAt, SortOrder::Reverse));
        QCOMPARE(found.size(), 3u);
        QVERIFY(found[0]->createdAt == now + 5us);
        QVERIFY(found[1]->createdAt == now + 2us);
        QVERIFY(found[2]->createdAt == now);
        // Exact text only: no trimming, no case folding.
        QVERIFY(context.fetch(FetchDescriptor<PromptHistoryItemModel>().where(&PromptHistoryItemModel::prompt, QStringLiteral("fix ")))
                    .empty());
        QVERIFY(context.fetch(FetchDescriptor<PromptHistoryItemModel>().where(&PromptHistoryItemModel::prompt, QStringLiteral("Fix")))
                    .empty());
    }

    void storedTimeThatIsNotFiniteIsRepairedOnLoad()
    {
        ModelContext context(AppModelStore::shared().container());
        context.insert(std::make_shared<PromptHistoryItemModel>(QStringLiteral("fix"), now - 1h));
        context.save();
        // Uses SQL to get round the model and put infinity into the column.
        SqliteStatement& damage = AppModelStore::shared().container()->database().statement(
            "UPDATE PromptHistoryItemModel SET createdAt = ?");
        damage.bindReal(0, std::numeric_limits<double>::infinity());
        damage.run();

        // A new context, so the record comes from the damaged row and not from the object inserted
        // above. The infinite value reads as no date at all.
        ModelContext loader(AppModelStore::shared().container());
        auto record = loader.fetchFirst(FetchDescriptor<PromptHistoryItemModel>());
        QCOMPARE(record->createdAt, std::nullopt);
        // sanitize() fills in the clock's present time and reports the change. The record was
        // created an hour earlier, so finding now after reopening proves that the repaired date
        // was saved.
        QVERIFY(record->sanitize().changed);
        loader.save();
        AppModelStore::setShared(nullptr);

        ModelContext reader(reopen());
        QVERIFY(reader.fetchFirst(FetchDescriptor<PromptHistoryItemModel>())->createdAt == now);
    }

    void recordsOfAnInMemoryRunAreGoneAtTheNextLaunch()
    {
        const QString folder = Directories::appDataFolder();
        {
            // A plain file takes the place of the data folder, so the store cannot be opened there
            // and falls back to memory.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QCOMPARE(AppModelStore::shared().outcome(), Outcome::InMemory);
        QVERIFY(!AppModelStore::shared().openedNormally());
        ModelContext context(AppModelStore::shared().container());
        context.insert(std::make_shared<PromptHistoryItemModel>(QStringLiteral("fleeting"), now));
        context.save();
        // Within the run the store in memory works like any other.
        QCOMPARE(context.fetch<PromptHistoryItemModel>().size(), 1u);

        // With the shared store dropped and the blocking file removed, the next call opens
        // normally. What was held in memory is not carried over into the new file.
        AppModelStore::setShared(nullptr);
        QVERIFY(QFile::remove(folder));
        QVERIFY(AppModelStore::shared().openedNormally());
        ModelContext next(AppModelStore::shared().container());
        QVERIFY(next.fetch<PromptHistoryItemModel>().empty());
    }
};

QTEST_GUILESS_MAIN(tst_AppModelStore)
#include "tst_AppModelStore.moc"
