/*
 * Builds a clipboard history on real files, changes or damages what lies on disk, starts the
 * manager again and compares both the entries and the files that are left. Several tests reach
 * past the manager: they open a second ModelContext on the fixture's container, alter records,
 * save, and call restart() so that the change is read back. Four tests run on data tables, and two
 * of those tables carry functions, ImagePathMaker and Writer, so that a row makes its own files
 * while one body holds the checks. The umask, the main scheduler and the shared store and manager
 * belong to the whole process, so the tests that change them set them again afterwards.
 */
#include "HistoryFixture.h"
#include "ManualScheduler.h"
#include "StoredImageRecords.h"
#include "Model/AppModelStore.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Model/ClipboardItemModel.h"
#include "Model/ImageCacheFile.h"
#include "Model/SHA256Digest.h"
#include "Platform/Directories.h"
#include "Platform/ImageCodec.h"
#include "Platform/JsonFileUserDefaults.h"
#include "Platform/PrivateFiles.h"
#include "Platform/QtScheduler.h"
#include "Store/ModelContainer.h"
#include "Store/ModelContext.h"
#include "Platform/Platform.h"
#include "TestFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <functional>
#include <sys/stat.h>

// What people copied is neither lost nor left behind: kept images whose file went missing, files
// shared by two records or lying outside the cache, settings that could not be read, deleted text
// in the store's log, and the modes of what we write.
namespace {

// Callers dereference the result at once, so the id must be that of a saved record. What they
// change on it reaches the store through save() on the same context.
std::shared_ptr<ClipboardItemModel> recordAt(ModelContext& context, const QUuid& id)
{
    return context.fetchFirst(FetchDescriptor<ClipboardItemModel>().where(&ClipboardItemModel::id, id));
}

// Keeps the nine owner, group and other bits. QFileInfo also reports what the current user may do
// (ReadUser and its kin), and with those left in, no mode would equal the constants below.
QFile::Permissions modeOf(const QString& path)
{
    return QFileInfo(path).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                               | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                               | QFile::WriteOther | QFile::ExeOther);
}

// In octal: ownerFolder is 0700, ownerFile 0600, looseFolder 0755 and looseFile 0644. Folders need
// the execute bit to be entered; files go without it.
constexpr auto ownerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr auto ownerFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr auto looseFolder = ownerFolder | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
constexpr auto looseFile = ownerFile | QFile::ReadGroup | QFile::ReadOther;

// Makes what a record's image path names, given the image cache and a folder outside it, and gives
// back the path.
using ImagePathMaker = std::function<QString(const QString& cache, const QString& outside)>;

// The encoding must succeed, as the optional is dereferenced unchecked. Callers also count on the
// same picture giving the same bytes each time: one call writes the file and another gives the
// hash that it is compared with.
QByteArray samplePng()
{
    return *ImageCodec::pngData(HistoryFixture::sampleImage(Qt::red));
}

// Writes as the app does; the folders and files it wrote, to be checked while `keepOpen` lives.
using Writer = std::function<QStringList(std::shared_ptr<void>& keepOpen)>;

// The privacy test loosens all three before a write, and its "start" row walks all three
// afterwards, so a folder added here is covered by both.
QStringList appFolders()
{
    return { Directories::appDataFolder(), Directories::appCacheFolder(), Directories::appConfigFolder() };
}

// The log files stand beside the store under this path with "-wal" and "-shm" added; callers
// append the suffix themselves.
QString storeFile()
{
    return Directories::appDataFolder() + QLatin1Char('/') + QLatin1String(ModelStoreLoader::storeName);
}

// A file as another program or an older version would have left it: readable by everyone.
void writeLooseFile(const QString& path, const QByteArray& contents)
{
    // A failing QVERIFY marks the test as failed but returns from this helper alone, and the
    // caller runs on. The mode is set explicitly at the end because a file that already exists
    // keeps its old one when truncated, and a new one depends on the umask.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();
    QFile::setPermissions(path, looseFile);
}

// Everything below the folder as a looser umask would have made it; links stay as they are.
void loosen(const QString& top)
{
    // The iterator yields what lies below the folder and not the folder itself, so the top gets
    // its mode here.
    QFile::setPermissions(top, looseFolder);
    QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // setPermissions acts on a link's target, so without this check the helper would change
        // files outside the folder.
        if (!info.isSymLink())
            QFile::setPermissions(info.filePath(), info.isDir() ? looseFolder : looseFile);
    }
}

} // namespace

// Lets QVariant hold these function types, which addColumn and QFETCH need. The macro specialises
// a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(ImagePathMaker)

class tst_HistoryIntegrity : public QObject {
    Q_OBJECT

    // Adds an image entry and gives back its file's path.
    static QString addImage(HistoryFixture& f, const QColor& color)
    {
        // The clock moves first so that the new entry is later than those already there.
        f.clock().advance(std::chrono::seconds(1));
        f.manager().addOrBump(ClipboardItem(ClipboardImage::create(HistoryFixture::sampleImage(color))), std::nullopt,
            false, false);
        // The latest entry stands at the back. Its diskURL is dereferenced straight away, so the
        // file's place must be known by the time addOrBump returns.
        return f.manager().history().back().image()->diskURL()->toLocalFile();
    }

private Q_SLOTS:
    void missingImageFileKeepsPinnedAndNotedEntries_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("kept");
        // A pin or a note is enough by itself to keep the entry, so each gets a row without the
        // other.
        QTest::newRow("pinned") << true << QString() << true;
        QTest::newRow("noted") << false << QStringLiteral("receipt") << true;
        QTest::newRow("neither") << false << QString() << false;
    }
    void missingImageFileKeepsPinnedAndNotedEntries()
    {
        QFETCH(bool, pinned);
        QFETCH(QString, note);
        QFETCH(bool, kept);
        HistoryFixture f(true);
        // The text goes in before the image, which makes the image index 1 in the calls below. It
        // also leaves one entry in every row: 2 after the restart if the image is kept, 1 if not.
        f.addTexts({ "a" });
        const QString file = addImage(f, Qt::red);
        QVERIFY(f.manager().setPinned(pinned, { 1 }));
        QVERIFY(f.manager().setNote(note, 1));
        // The bytes are saved before the file goes, so that the very same picture can be put back
        // under the same path.
        const QByteArray png = readFile(file);
        QVERIFY(QFile::remove(file));

        f.restart();
        QCOMPARE(f.manager().history().size(), kept ? 2u : 1u);
        // Without a pin or note the image entry is gone, and index 1 would lie past the end.
        if (!kept)
            return;
        QCOMPARE(f.manager().historyPinnedStates()[1], pinned);
        QCOMPARE(f.manager().historyNotes()[1], note);
        // The folder comes back: the entry shows its picture again.
        writeFile(file, png);
        // Nothing but the file is put back, so this start can find it just because the previous
        // one left the path in the record.
        f.restart();
        QCOMPARE(f.manager().history()[1].image()->diskURL()->toLocalFile(), file);
    }

    void imageFileGoesWithTheLastEntryThatNamesIt()
    {
        HistoryFixture f(true);
        const QString file = addImage(f, Qt::red);
        // The order is now image 0, "a" 1, "b" 2; the record at index 1 is the one turned into a
        // second image.
        f.addTexts({ "a", "b" });
        // An older store could name one file from two records.
        {
            // The change is made in the store behind the manager's back, so the manager has to
            // read it again through restart() before its entries show it.
            ModelContext other(f.container());
            const auto record = recordAt(other, f.manager().modelIDs()[1]);
            record->type = QLatin1String(ClipboardItemModel::imageType);
            record->textContent = std::nullopt;
            record->imageDiskPath = file;
            other.save();
        }
        f.restart();
        QVERIFY(f.manager().history()[1].isImage());
        // Takes away the first image, and the second one moves down to index 0. The file must
        // stay, since that entry still names it; the next removeItem(0) takes the last one that
        // does, and the file with it.
        QVERIFY(f.manager().removeItem(0));
        QVERIFY(QFile::exists(file));
        QVERIFY(f.manager().removeItem(0));
        QVERIFY(!QFile::exists(file));
    }

    void filesOutsideTheImageCacheAreNeverDeleted()
    {
        HistoryFixture f(true);
        // Closing a QTemporaryFile leaves it on disk under its name until the object is destroyed,
        // so a missing file at the end of the test can only mean that something deleted it.
        QTemporaryFile outside;
        QVERIFY(outside.open());
        QVERIFY(ImageCodec::pngData(HistoryFixture::sampleImage(Qt::blue)).has_value());
        outside.write(*ImageCodec::pngData(HistoryFixture::sampleImage(Qt::blue)));
        outside.close();
        {
            // The path is set on the record itself, without going through the manager.
            ModelContext context(f.container());
            auto record = std::make_shared<ClipboardItemModel>(ClipboardItem(QStringLiteral("x")), std::nullopt,
                f.clock().now());
            record->type = QLatin1String(ClipboardItemModel::imageType);
            record->textContent = std::nullopt;
            record->imageDiskPath = outside.fileName();
            // Kept as a missing image: a file outside the cache is never the entry's.
            record->isPinned = true;
            context.insert(record);
            context.save();
        }
        f.restart();
        // The pin holds the entry although its file is refused, which gives removeItem something
        // to remove.
        QCOMPARE(f.manager().history().size(), 1u);
        QVERIFY(f.manager().removeItem(0));
        QVERIFY(f.manager().history().empty());
        QVERIFY(QFile::exists(outside.fileName()));
    }

    // A record names its image's file, and a damaged or forged store may name anything: only a
    // regular file of the image cache, not larger than any PNG it holds, is ever read. Anything
    // else is a missing image (a pinned entry keeps a placeholder), said once in the log, and
    // neither the start nor a copy of the entry waits on it or reads it.
    void imageFilesAreReadOnlyFromTheCache_data()
    {
        QTest::addColumn<ImagePathMaker>("makePath");
        QTest::addColumn<bool>("usable");
        // QFile::link takes the target first and the link's name second; this helper turns them
        // round and gives back the link's path, as the rows need it.
        const auto link = [](const QString& path, const QString& target) {
            QFile::link(target, path);
            return path;
        };
        QTest::newRow("a PNG of the cache") << ImagePathMaker([](const QString& cache, const QString&) {
            writeFile(cache + "/good.png", samplePng());
            return cache + "/good.png";
        }) << true;
        // Reading this device never comes to an end, so a plain read of the whole file would not
        // return.
        QTest::newRow("/dev/zero") << ImagePathMaker([](const QString&, const QString&) { return QStringLiteral("/dev/zero"); })
                                   << false;
        QTest::newRow("a pipe in the cache") << ImagePathMaker([](const QString& cache, const QString&) {
            ::mkfifo(QFile::encodeName(cache + "/pipe.png").constData(), 0600);
            // Opening a pipe for reading waits until somebody opens it for writing. Nobody does
            // here, so a start or copy that opened it in the ordinary way would hang.
            return cache + "/pipe.png";
        }) << false;
        // The target is a good PNG, so the link is the one thing that can make this row unusable.
        QTest::newRow("a link in the cache to a PNG outside") << ImagePathMaker([link](const QString& cache, const QString& outside) {
            writeFile(outside + "/elsewhere.png", samplePng());
            return link(cache + "/link.png", outside + "/elsewhere.png");
        }) << false;
        QTest::newRow("a link in the cache to /dev/zero") << ImagePathMaker([link](const QString& cache, const QString&) {
            return link(cache + "/zero.png", QStringLiteral("/dev/zero"));
        }) << false;
        QTest::newRow("a PNG outside the cache") << ImagePathMaker([](const QString&, const QString& outside) {
            writeFile(outside + "/elsewhere.png", samplePng());
            return outside + "/elsewhere.png";
        }) << false;
        // The path begins with the cache folder's own path but leaves it through "..", so
        // comparing the beginning of the string would wrongly accept it.
        QTest::newRow("a PNG beside the cache, named through it") << ImagePathMaker([](const QString& cache, const QString&) {
            writeFile(cache + "/../beside.png", samplePng());
            return cache + "/../beside.png";
        }) << false;
        QTest::newRow("a file of the cache larger than any PNG") << ImagePathMaker([](const QString& cache, const QString&) {
            // One byte over maxBytes, so the row sits right at the edge of what is refused. If the
            // limit is changed, the file's size follows.
            QFile huge(cache + "/huge.png");
            if (huge.open(QIODevice::WriteOnly))
                huge.resize(ImageCacheFile::maxBytes + 1); // sparse: takes no room
            return huge.fileName();
        }) << false;
    }
    void imageFilesAreReadOnlyFromTheCache()
    {
        QFETCH(ImagePathMaker, makePath);
        QFETCH(bool, usable);
        HistoryFixture f(true);
        QTemporaryDir outside;
        const QString cache = ClipboardImage::imageCacheDirectory().toLocalFile();
        const QString path = makePath(cache, outside.path());
        // Failed checks return early, so the clean-up hangs on a guard. The names must match those
        // the rows use: a row that makes a new file in the cache needs its name here, or the file
        // stays for later tests. The outside folder removes itself.
        const auto cleanUp = qScopeGuard([&] {
            for (const char* name : { "good.png", "pipe.png", "link.png", "zero.png", "huge.png", "../beside.png" })
                QFile::remove(cache + "/" + name);
        });
        // The checks below expect two entries from these records, with the pinned one at the back.
        // If the path cannot be used, that one alone remains, as a placeholder.
        storeImageRecords(f.container(), path, f.clock().now());
        const QRegularExpression refusal(QStringLiteral("treated as missing: its file .* cannot be used"));
        // ignoreMessage uses up one matching warning and fails the test if none comes;
        // failOnWarning then fails it for any further one. Together they ask for exactly one
        // refusal in an unusable row and for none in the usable row.
        if (!usable)
            QTest::ignoreMessage(QtWarningMsg, refusal);
        QTest::failOnWarning(refusal);

        f.restart();
        QCOMPARE(f.manager().history().size(), usable ? 2u : 1u);
        const ClipboardItem pinned = f.manager().history().back();
        QVERIFY(f.manager().historyPinnedStates().back());
        // The change count shows whether anything was written: a placeholder has no picture to
        // give, so the pasteboard must stay untouched and keep its old contents.
        const qint64 before = f.pasteboard().changeCount();
        f.manager().writeToPasteboard(pinned);
        QCOMPARE(f.pasteboard().changeCount() != before, usable);
        pinned.image()->loadThumbnailIfNeeded();
        // Waits for the work on the pool and then delivers what it queued for this thread. If the
        // state were read earlier, an unusable row could pass merely because the thumbnail had not
        // arrived yet.
        Platform::utilityPool().waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(pinned.image()->state().thumbnail().has_value(), usable);
        if (!usable)
            return;
        const QString hash = SHA256Digest::of(samplePng()).hexString();
        // The hash may arrive after the start has finished, hence the retrying comparison. Both
        // entries name the same file and must end up with the same hash.
        QTRY_COMPARE(f.manager().history().back().image()->sha256(), hash);
        QTRY_COMPARE(f.manager().history().front().image()->sha256(), hash);
        // A fresh context reads what was saved, so this shows that the hash reached the store and
        // not just the manager's entries.
        ModelContext check(f.container());
        QCOMPARE(recordAt(check, f.manager().modelIDs().back())->imageSHA256, std::optional(hash));
    }

    void imagesWithoutAStoredHashGetTheirFilesHash()
    {
        HistoryFixture f(true);
        const QString file = addImage(f, Qt::red);
        // Taken before the record is changed, so that the value worked out after the restart is
        // compared with the one made when the image was added.
        const QString hash = f.manager().history()[0].image()->sha256();
        {
            ModelContext other(f.container());
            // Clears the hash in the store alone; the image file stays as it is, and the hash can
            // be worked out from it again.
            recordAt(other, f.manager().modelIDs()[0])->imageSHA256 = std::nullopt;
            other.save();
        }
        f.restart();
        QTRY_COMPARE(f.manager().history()[0].image()->sha256(), hash);
        ModelContext check(f.container());
        QCOMPARE(recordAt(check, f.manager().modelIDs()[0])->imageSHA256, std::optional(hash));
        // A second copy of the same picture is the same entry.
        addImage(f, Qt::red);
        // The same red picture has now been added twice and there is still one entry. The file it
        // was first given must survive the second add.
        QCOMPARE(f.manager().history().size(), 1u);
        QVERIFY(QFile::exists(file));
    }

    // The start reads the history on a worker while the app is made: the shared manager has all of
    // it, the repairs of the read are saved and the store it opened is the app's one store.
    void historyReadOnAWorkerComesWholeToTheSharedManager()
    {
        HistoryFixture f(true);
        // Runs before the records are planted and again at the end. The log files go along with
        // the store, since a log left behind does not belong to the next store made under that
        // name.
        const auto removeStore = [] {
            for (const char* suffix : { "", "-wal", "-shm" })
                QFile::remove(storeFile() + QLatin1String(suffix));
        };
        removeStore();
        {
            // The block ends the context before the manager's start opens the same file.
            ModelContext context(ModelContainer::openFile(AppModelStore::schema(), storeFile()));
            // Each record gets its own second, which fixes the order in which the entries are
            // expected below.
            const auto record = [&](const QString& text, int second) {
                auto made = std::make_shared<ClipboardItemModel>(ClipboardItem(text), std::nullopt,
                                                                 f.clock().now() + std::chrono::seconds(second));
                context.insert(made);
                return made;
            };
            const auto pinned = record(QStringLiteral("pinned"), 1);
            pinned->isPinned = true;
            pinned->noteText = QStringLiteral("note");
            // A type with spaces and a capital must still be read as text. The check on the
            // reopened store then looks for plain "text", so reading it leniently is not enough:
            // the repair has to be saved.
            record(QStringLiteral("caf\u00e9"), 2)->type = QStringLiteral(" Text ");
            // A text record without text gives no entry, so four records become three entries here
            // and three records in the reopened store.
            record(QStringLiteral("unreadable"), 3)->textContent = std::nullopt;
            record(QStringLiteral("newest"), 4);
            context.save();
        }
        // Drops whatever was shared before, so that the start below has to make both objects anew
        // from the store file.
        AppModelStore::setShared(nullptr);
        ClipboardManager::setShared(nullptr);

        ClipboardManager::startLoadingShared();
        // The size is compared at once and without retrying, so shared() has to hold back until
        // the worker's read is complete.
        const ClipboardManager& manager = ClipboardManager::shared();
        QCOMPARE(manager.history().size(), 3u);
        QCOMPARE(manager.history()[0].text(), QStringLiteral("pinned"));
        QCOMPARE(manager.history()[1].text(), QStringLiteral("caf\u00e9"));
        QCOMPARE(manager.history()[2].text(), QStringLiteral("newest"));
        QCOMPARE(manager.historyPinnedStates(), (std::vector<bool> { true, false, false }));
        QCOMPARE(manager.historyNotes()[0], QStringLiteral("note"));
        QCOMPARE(AppModelStore::shared().container()->filePath(), storeFile());
        // The manager goes before the store it works on, and both go before the file is opened
        // again below.
        ClipboardManager::setShared(nullptr);
        AppModelStore::setShared(nullptr);

        {
            ModelContext reread(ModelContainer::openFile(AppModelStore::schema(), storeFile()));
            const auto records = reread.fetch<ClipboardItemModel>();
            QCOMPARE(records.size(), 3u);
            QVERIFY(std::all_of(records.begin(), records.end(),
                                [](const auto& stored) { return stored->type == QStringLiteral("text"); }));
        }
        removeStore();
    }

    // A settings file that could not be read gives the default limit, which must not trim a longer
    // history the user kept; a limit set afterwards does.
    void unreadableSettingsNeverTrimTheHistory()
    {
        HistoryFixture f(true);
        QTemporaryDir folder;
        const QString settings = folder.filePath(QStringLiteral("settings.json"));
        // The text breaks off after the comma and is not valid JSON, so the 5000 in it must not be
        // taken as the limit.
        writeFile(settings, "{ \"maxClipboardHistory\": 5000, ");
        Platform::setUserDefaults(std::make_unique<JsonFileUserDefaults>(settings));
        // The limit is asked for rather than written down, so the counts below follow the default
        // if it changes.
        const qint64 limit = AppSettingsStore::shared().maxClipboardHistory();
        {
            ModelContext context(f.container());
            // Plants 20 more records than the limit allows. They lie a microsecond apart, which
            // gives each its own place in the order.
            for (qint64 i = 0; i < limit + 20; ++i) {
                context.insert(std::make_shared<ClipboardItemModel>(ClipboardItem(QString::number(i)), std::nullopt,
                    f.clock().now() + std::chrono::microseconds(i)));
            }
            context.save();
        }
        f.restart();
        f.addTexts({ "new" });
        // Were the limit 100, the store would hold 120 records and the new text would make 121:
        // neither the start nor the copy may trim. Once the limit has been set on purpose, the
        // next copy must leave exactly 100.
        QCOMPARE(qint64(f.manager().history().size()), limit + 21);
        f.setLimit(limit);
        f.addTexts({ "newer" });
        QCOMPARE(qint64(f.manager().history().size()), limit);
    }

    // secure_delete leaves no freed text in the store file, but the write-ahead log kept it. The
    // store's worker erases it: soon after what the user deleted, once copies stop for a while
    // after what a copy pushed out or replaced.
    void deletedTextLeavesNoTraceInTheStoreFiles_data()
    {
        // The operation picks a branch in the test body; "remove" and "clear" share the last one.
        // The times come from the container's own constants, so the rows keep up when a delay is
        // changed.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<qint64>("erasedAfterMs");
        QTest::newRow("remove") << QStringLiteral("remove") << qint64(ModelContainer::logTruncationDelay.count());
        QTest::newRow("clear") << QStringLiteral("clear") << qint64(ModelContainer::logTruncationDelay.count());
        QTest::newRow("note replaced") << QStringLiteral("note") << qint64(ModelContainer::logTruncationDelay.count());
        QTest::newRow("trimmed by the limit") << QStringLiteral("trim") << qint64(ModelContainer::quietTruncationDelay.count());
        QTest::newRow("source replaced by a copy") << QStringLiteral("source") << qint64(ModelContainer::quietTruncationDelay.count());
    }
    void deletedTextLeavesNoTraceInTheStoreFiles()
    {
        QFETCH(QString, operation);
        QFETCH(qint64, erasedAfterMs);
        auto owned = std::make_unique<ManualScheduler>();
        // Ownership moves to Platform in the next line, so this reference is what the test keeps
        // to move time forward. It holds until another scheduler is set.
        ManualScheduler& scheduler = *owned;
        Platform::setMainScheduler(std::move(owned));
        // Declared before the fixture and therefore run after it is destroyed: the manual
        // scheduler outlives everything in the test that may still have work waiting on it.
        const auto restore = qScopeGuard([] { Platform::setMainScheduler(std::make_unique<QtScheduler>()); });
        HistoryFixture f(false);
        // The random number keeps remains of an earlier run from being taken for this one. The
        // text is plain ASCII, so it has the same bytes in the store as in the search below.
        const QByteArray secret = "planted-secret-" + QByteArray::number(QRandomGenerator::global()->generate());
        {
            AppModelStore store;
            QVERIFY(store.openedNormally());
            ClipboardManager manager(store.container(), false);
            manager.addOrBump(ClipboardItem(QStringLiteral("kept")), std::nullopt, false, false);
            f.clock().advance(std::chrono::seconds(1));
            if (operation == QLatin1String("note")) {
                QVERIFY(manager.setNote(QString::fromLatin1(secret), 0));
                // Replacing the note takes the secret out of the record, but its old bytes can
                // still stand in the log.
                QVERIFY(manager.setNote(QStringLiteral("harmless"), 0));
            } else if (operation == QLatin1String("trim")) {
                // With a limit of 2, "newer" pushes out "kept" and "newest" pushes out the secret,
                // so it takes both copies before the secret has left the history.
                f.setLimit(2);
                manager.addOrBump(ClipboardItem(QString::fromLatin1(secret)), std::nullopt, false, false);
                manager.addOrBump(ClipboardItem(QStringLiteral("newer")), std::nullopt, false, false);
                manager.addOrBump(ClipboardItem(QStringLiteral("newest")), std::nullopt, false, false);
                QCOMPARE(manager.history().size(), std::size_t(2));
            } else if (operation == QLatin1String("source")) {
                // Copying "kept" again renews the entry that is already there. The second copy
                // brings a different window title, which replaces the one holding the secret.
                ClipboardSourceContext source;
                source.windowTitle = QString::fromLatin1(secret);
                manager.addOrBump(ClipboardItem(QStringLiteral("kept")), source, false, false);
                source.windowTitle = QStringLiteral("harmless");
                manager.addOrBump(ClipboardItem(QStringLiteral("kept")), source, false, false);
            } else {
                manager.addOrBump(ClipboardItem(QString::fromLatin1(secret)), std::nullopt, false, false);
                // "kept" is at index 0 and the secret at index 1. Removing leaves the first entry
                // in place, while clearing takes both.
                QVERIFY(operation == QLatin1String("clear") ? manager.clearAll() : manager.removeItem(1));
            }
            // Shows that there is something to erase before time moves; otherwise the wait below
            // could succeed without any work being done.
            QVERIFY(store.container()->isLogTruncationOwed());
            scheduler.advance(std::chrono::milliseconds(erasedAfterMs));
            // The manual clock merely sets the erasing off. The store's worker does it in real
            // time, so the test has to poll for the end.
            QTRY_VERIFY_WITH_TIMEOUT(!store.container()->isLogTruncationOwed(), 20000);
            // Still open: the files as another program would read them now.
            QDirIterator files(Directories::appDataFolder(), { QStringLiteral("default.store*") }, QDir::Files);
            int read = 0;
            while (files.hasNext()) {
                const QString path = files.next();
                QVERIFY2(!readFile(path).contains(secret), qPrintable(path));
                ++read;
            }
            // A pattern that matches no file would let the loop pass without reading anything.
            QVERIFY(read >= 1);
        }
    }

    void whatWeWriteIsTheUsersAlone_data()
    {
        QTest::addColumn<Writer>("write");
        // These are functions rather than strings because the table is built before the test body
        // makes its fixture; the paths are asked for when a row's writer runs.
        const auto settingsFile = [] { return JsonFileUserDefaults::defaultFilePath(); };
        const auto configFolder = [] { return Directories::appConfigFolder(); };
        QTest::newRow("settings") << Writer([=](std::shared_ptr<void>&) {
            // The file is already there and readable by everyone, so the write has to tighten an
            // existing file and not just create new ones with the right mode.
            writeLooseFile(settingsFile(), "{}");
            JsonFileUserDefaults(settingsFile()).setValue(QStringLiteral("maxClipboardHistory"), 10);
            return QStringList { configFolder(), settingsFile() };
        });
        QTest::newRow("raw data beside the settings") << Writer([=](std::shared_ptr<void>&) {
            JsonFileUserDefaults(settingsFile()).setData(QStringLiteral("cache.v1"), "{\"a\":1}");
            return QStringList { configFolder(), configFolder() + QStringLiteral("/cache.v1.json") };
        });
        // The broken file is kept under a second name, and that copy may hold the same private
        // settings, so its mode is checked as well.
        QTest::newRow("unreadable settings kept aside") << Writer([=](std::shared_ptr<void>&) {
            writeLooseFile(settingsFile(), "not json");
            JsonFileUserDefaults(settingsFile()).setValue(QStringLiteral("maxClipboardHistory"), 10);
            return QStringList { configFolder(), settingsFile(), settingsFile() + QStringLiteral(".unreadable") };
        });
        QTest::newRow("store and image cache") << Writer([](std::shared_ptr<void>& keepOpen) {
            const auto store = std::make_shared<AppModelStore>();
            keepOpen = store; // the log files go when the store closes
            ClipboardManager manager(store->container(), false);
            manager.addOrBump(ClipboardItem(ClipboardImage::create(HistoryFixture::sampleImage(Qt::red))), std::nullopt,
                false, false);
            const QString png = manager.history().back().image()->diskURL()->toLocalFile();
            QStringList written { Directories::appDataFolder(), QFileInfo(png).absolutePath(), png };
            for (const char* suffix : { "", "-wal", "-shm" }) {
                // Which log files exist is up to the store, so those found are listed. A path
                // without a file would have no permission bits and fail the comparison.
                if (QFileInfo::exists(storeFile() + QLatin1String(suffix)))
                    written << storeFile() + QLatin1String(suffix);
            }
            return written;
        });
        QTest::newRow("recovered store") << Writer([](std::shared_ptr<void>&) {
            const QString recovered = Directories::appDataFolder() + QLatin1Char('/')
                + QLatin1String(ModelStoreLoader::recoveryFolderName);
            // An earlier recovery would add its own files to the list and could hide that this one
            // set nothing aside.
            QDir(recovered).removeRecursively();
            // 8192 bytes of "x" are no store that could be opened, which forces the recovery.
            writeLooseFile(storeFile(), QByteArray(8192, 'x'));
            AppModelStore store;
            QStringList written { recovered };
            QDirIterator it(recovered, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                written << it.next();
            // The function returns a value and so cannot use QVERIFY; an empty list reports the
            // failure, as the test body refuses it. The list starts with the recovery folder, so
            // more than 2 means that at least two things were found below it.
            return store.outcome() == ModelStoreLoader::Outcome::Recovered && written.size() > 2 ? written : QStringList();
        });
        QTest::newRow("start") << Writer([](std::shared_ptr<void>&) {
            PrivateFiles::restrictAppFolders();
            QStringList written;
            for (const QString& top : appFolders()) {
                written << top;
                QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    const QString path = it.next();
                    // Permissions asked through a link are those of its target, here the outside
                    // file that has to stay 0644, so links are left out of the list.
                    if (!QFileInfo(path).isSymLink())
                        written << path;
                }
            }
            return written;
        });
    }

    // Whoever made the folders first and whatever the umask says, a write (and the start) leaves
    // every folder it touched 0700 and every file 0600. A link is never followed.
    void whatWeWriteIsTheUsersAlone()
    {
        QFETCH(Writer, write);
        HistoryFixture f(false);
        // With this mask a plain create gives 0644 for files and 0755 for folders, so 0600 and
        // 0700 must come from the writer's own doing. The old mask is put back before the first
        // check, as a failed one returns early.
        const mode_t previousMask = ::umask(022);
        QTemporaryDir outside;
        const QString outsideFile = outside.filePath(QStringLiteral("elsewhere"));
        writeLooseFile(outsideFile, "someone else's");
        for (const QString& top : appFolders()) {
            QDir().mkpath(top);
            // Each folder gets a link to the same outside file. Anything that tightens modes
            // through a link shows up as a changed mode on that file.
            QFile::link(outsideFile, top + QStringLiteral("/link"));
            loosen(top);
        }

        // Lives until the end of the test, so a store that a writer puts in it is still open, with
        // its log files, while the modes are checked.
        std::shared_ptr<void> keepOpen;
        const QStringList written = write(keepOpen);
        ::umask(previousMask);

        QVERIFY(!written.isEmpty());
        for (const QString& path : written)
            QVERIFY2(modeOf(path) == (QFileInfo(path).isDir() ? ownerFolder : ownerFile), qPrintable(path));
        // A followed link would have turned this file's 0644 into 0600.
        QCOMPARE(modeOf(outsideFile), looseFile);
        for (const QString& top : appFolders())
            QFile::remove(top + QStringLiteral("/link"));
    }
};

// The Q_OBJECT class stands in a source file and not in a header, so moc's output is included
// below; without it the class's meta-object would be undefined at link time.
QTEST_MAIN(tst_HistoryIntegrity)
#include "tst_HistoryIntegrity.moc"
