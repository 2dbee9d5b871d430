#include "HistoryFixture.h"
#include "ManualScheduler.h"
#include "StoreFaults.h"

#include "Model/ClipboardImage.h"
#include "Model/ClipboardItemModelEntity.h"
#include "Store/ModelContainer.h"
#include "Store/ModelContext.h"
#include "Platform/Directories.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"
#include "Platform/QtScheduler.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThreadPool>

#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace std::chrono_literals;

using HistoryChange = std::function<void(HistoryFixture&)>;
Q_DECLARE_METATYPE(HistoryChange)

namespace {

void removeRecordBehindTheManager(HistoryFixture& f, int index)
{
    ModelContext other(f.container());
    other.remove(other.fetchFirst(FetchDescriptor<ClipboardItemModel>().where(&ClipboardItemModel::id, f.manager().modelIDs()[std::size_t(index)])));
    other.save();
}

ClipboardSourceContext sourceNamed(const QString& appName)
{
    ClipboardSourceContext context;
    context.appName = appName;
    return context;
}

std::optional<QString> appNameAt(ClipboardManager& manager, int index)
{
    const auto& context = manager.historySourceContexts()[std::size_t(index)];
    return context ? context->appName : std::nullopt;
}

std::optional<ClipboardRichText> html(const QByteArray& data)
{
    return ClipboardRichText::create(std::nullopt, std::nullopt, data);
}

QString recoveredStores() { return Directories::appDataFolder() + QStringLiteral("/RecoveredStores"); }

// A damaged store set aside at some start, with the history it held.
void plantRecoveredStore()
{
    const QString folder = recoveredStores() + QStringLiteral("/2026-01-02T03-04-05Z");
    QVERIFY(QDir().mkpath(folder));
    QFile store(folder + QStringLiteral("/default.store"));
    QVERIFY(store.open(QIODevice::WriteOnly));
    store.write("an old history");
}

} // namespace

class tst_ClipboardManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bumpKeepsNoteAndPinAndReturnsLastIndex_data() { HistoryFixture::addStoreColumn(); }
    void bumpKeepsNoteAndPinAndReturnsLastIndex()
    {
        QFETCH(bool, withStore);
        HistoryFixture f(withStore);
        f.addTexts({ "alpha", "beta", "gamma" });
        if (withStore)
            f.pinInStore(0);
        const TimePoint before = f.manager().historyDates()[0];
        f.clock().advance(10s);
        const qint64 count = f.pasteboard().changeCount();

        const auto index = f.manager().addOrBump(ClipboardItem("alpha"), std::nullopt, false, false);

        QCOMPARE(index, std::optional<int>(2));
        QCOMPARE(f.texts(), QStringList({ "beta", "gamma", "alpha" }));
        QCOMPARE(f.manager().historyDates()[2], f.clock().now());
        QVERIFY(f.manager().historyDates()[2] > before);
        QCOMPARE(bool(f.manager().historyPinnedStates()[2]), withStore);
        // Outside a poll the moved entry goes back to the pasteboard, as one change.
        QCOMPARE(f.pasteboard().changeCount(), count + 1);
        QCOMPARE(f.pasteboard().string(PasteboardType::string), std::optional<QString>("alpha"));
        QCOMPARE(f.manager().lastChangeCount(), f.pasteboard().changeCount());
        if (withStore) {
            f.restart();
            QCOMPARE(f.texts(), QStringList({ "beta", "gamma", "alpha" }));
            QCOMPARE(f.manager().historyDates()[2], f.clock().now());
        }
    }

    void sourceDetailsOfABump_data()
    {
        QTest::addColumn<bool>("preserve");
        QTest::addColumn<bool>("withNewSource");
        QTest::addColumn<QString>("expected");
        QTest::newRow("preserved") << true << true << "Old";
        QTest::newRow("replaced") << false << true << "New";
        QTest::newRow("none given") << false << false << "Old";
    }
    void sourceDetailsOfABump()
    {
        QFETCH(bool, preserve);
        QFETCH(bool, withNewSource);
        QFETCH(QString, expected);
        HistoryFixture f(true);
        f.manager().addOrBump(ClipboardItem("x"), sourceNamed("Old"), false, false);
        f.addTexts({ "y" });
        const auto source = withNewSource ? std::optional(sourceNamed("New")) : std::nullopt;
        f.clock().advance(1s);
        f.manager().addOrBump(ClipboardItem("x"), source, preserve, false);
        QCOMPARE(appNameAt(f.manager(), 1), std::optional<QString>(expected));
        f.restart();
        QCOMPARE(appNameAt(f.manager(), 1), std::optional<QString>(expected));
    }

    // Entries copied from one place share its context: captured in a row, loaded, or copied again;
    // a new source of one of them leaves the others as they were.
    void entriesOfOneSourceShareItsContext_data() { HistoryFixture::addStoreColumn(); }
    void entriesOfOneSourceShareItsContext()
    {
        QFETCH(bool, withStore);
        HistoryFixture f(withStore);
        const auto capture = [&f](const char* text, const QString& app) {
            f.clock().advance(1s);
            f.manager().addOrBump(ClipboardItem(text), sourceNamed(app), false, false);
        };
        capture("a", "Editor");
        capture("b", "Editor");
        capture("c", "Browser");
        capture("d", "Editor");
        const auto& sources = f.manager().historySourceContexts();
        QCOMPARE(sources[0].get(), sources[1].get());
        QVERIFY(sources[1] != sources[2] && sources[2] != sources[3]);
        if (withStore) {
            f.restart();
            QCOMPARE(f.manager().historySourceContexts()[0].get(), f.manager().historySourceContexts()[3].get());
        }

        capture("b", "Browser");
        QCOMPARE(f.texts(), QStringList({ "a", "c", "d", "b" }));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(appNameAt(f.manager(), i), std::optional<QString>(i == 0 || i == 2 ? "Editor" : "Browser"));
        if (withStore) {
            f.restart();
            QCOMPARE(appNameAt(f.manager(), 0), std::optional<QString>("Editor"));
            QCOMPARE(appNameAt(f.manager(), 3), std::optional<QString>("Browser"));
        }
        // A re-copy from where it came before keeps its own context.
        const ClipboardSourceContext* own = f.manager().historySourceContexts()[0].get();
        capture("a", "Editor");
        QCOMPARE(f.manager().historySourceContexts()[3].get(), own);
    }

    void richTextMerge_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void richTextMerge()
    {
        QFETCH(bool, enabled);
        HistoryFixture f(true);
        f.setRichTextSupport(enabled);
        f.manager().addOrBump(ClipboardItem("x", html("<b>x</b>")), std::nullopt, false, false);
        f.addTexts({ "y", "x" });
        QCOMPARE(f.texts(), QStringList({ "y", "x" }));
        QCOMPARE(f.manager().history()[1].richText().has_value(), !enabled);
        f.restart();
        QCOMPARE(f.manager().history()[1].richText().has_value(), !enabled);
    }

    void forceInsertAddsASecondEntryAndTheOlderMovesLater()
    {
        HistoryFixture f(true);
        f.addTexts({ "x", "y" });
        QCOMPARE(f.manager().addOrBump(ClipboardItem("x"), std::nullopt, false, true), std::optional<int>(2));
        QCOMPARE(f.texts(), QStringList({ "x", "y", "x" }));
        const QUuid older = f.manager().modelIDs()[0];
        f.addTexts({ "x" });
        QCOMPARE(f.texts(), QStringList({ "y", "x", "x" }));
        QCOMPARE(f.manager().modelIDs()[2], older);
    }

    // The lookup of an equal entry must follow every way the rows change: a stale lookup would
    // add a second entry for a copy or move the wrong one.
    void equalCaptureBumpsAfterEveryKindOfChange_data()
    {
        QTest::addColumn<HistoryChange>("change");
        QTest::newRow("insert") << HistoryChange([](HistoryFixture& f) { f.addTexts({ "e" }); });
        QTest::newRow("bump") << HistoryChange([](HistoryFixture& f) { f.addTexts({ "b" }); });
        QTest::newRow("forced second entry") << HistoryChange([](HistoryFixture& f) {
            f.manager().addOrBump(ClipboardItem("c"), std::nullopt, false, true);
            f.manager().removeItem(2);
        });
        QTest::newRow("delete") << HistoryChange([](HistoryFixture& f) { QVERIFY(f.manager().removeItem(1)); });
        QTest::newRow("delete several") << HistoryChange([](HistoryFixture& f) { f.manager().deleteRows({ 0, 2, 3 }); });
        QTest::newRow("clear unpinned") << HistoryChange([](HistoryFixture& f) {
            QVERIFY(f.manager().setPinned(true, { 1 }));
            QVERIFY(f.manager().clearUnpinned());
            f.addTexts({ "a", "c" });
        });
        QTest::newRow("edit into a new text") << HistoryChange([](HistoryFixture& f) {
            QCOMPARE(f.manager().updateItemText(1, "fresh"), std::optional<int>(1));
        });
        QTest::newRow("edit into an equal text") << HistoryChange([](HistoryFixture& f) {
            QCOMPARE(f.manager().updateItemText(0, "c"), std::optional<int>(2));
            QCOMPARE(f.texts(), QStringList({ "b", "d", "c" }));
        });
        QTest::newRow("reorder") << HistoryChange([](HistoryFixture& f) {
            f.manager().reorderHistory({ ClipboardItem("c"), ClipboardItem("a") }, false);
            QCOMPARE(f.texts(), QStringList({ "b", "d", "c", "a" }));
        });
        QTest::newRow("limit trim") << HistoryChange([](HistoryFixture& f) {
            f.setLimit(3);
            f.addTexts({ "e" });
            QCOMPARE(f.texts(), QStringList({ "c", "d", "e" }));
        });
        QTest::newRow("failed save") << HistoryChange([](HistoryFixture& f) {
            StoreFaults::failNextSaves(*f.container());
            QCOMPARE(f.manager().addOrBump(ClipboardItem("e"), std::nullopt, false, false), std::optional<int>(4));
            StoreFaults::failNextSaves(*f.container());
            QCOMPARE(f.manager().addOrBump(ClipboardItem("a"), std::nullopt, false, false), std::nullopt);
        });
        QTest::newRow("reload after a missing record") << HistoryChange([](HistoryFixture& f) {
            removeRecordBehindTheManager(f, 1);
            QVERIFY(!f.manager().setNote("note", 1));
            QCOMPARE(f.texts(), QStringList({ "a", "c", "d" }));
        });
        QTest::newRow("restart") << HistoryChange([](HistoryFixture& f) { f.restart(); });
        QTest::newRow("clear all") << HistoryChange([](HistoryFixture& f) {
            QVERIFY(f.manager().clearAll());
            f.addTexts({ "d", "a" });
        });
    }
    void equalCaptureBumpsAfterEveryKindOfChange()
    {
        QFETCH(HistoryChange, change);
        HistoryFixture f(true);
        f.addTexts({ "a", "b", "c", "d" });
        change(f);
        const QStringList before = f.texts();
        QCOMPARE(QSet<QString>(before.begin(), before.end()).size(), before.size());

        // Copying each entry again, oldest first, moves each to the newest end: the same order.
        for (const QString& text : before) {
            f.clock().advance(1s);
            QCOMPARE(f.manager().addOrBump(ClipboardItem(text), std::nullopt, false, false), std::optional<int>(before.size() - 1));
            QCOMPARE(f.texts().size(), before.size());
            QCOMPARE(f.texts().constLast(), text);
        }
        QCOMPARE(f.texts(), before);
        f.addTexts({ "new" });
        const QStringList after = f.texts();
        QCOMPARE(after, (before + QStringList { "new" }).mid(before.size() + 1 - after.size()));
        f.restart();
        QCOMPARE(f.texts(), after);
    }

    void canonicallyEquivalentTextsAreOneEntry_data() { HistoryFixture::addStoreColumn(); }
    void canonicallyEquivalentTextsAreOneEntry()
    {
        QFETCH(bool, withStore);
        HistoryFixture f(withStore);
        f.addTexts({ QStringLiteral("caf\u00e9"), "other" });
        f.addTexts({ QStringLiteral("cafe\u0301") });
        QCOMPARE(f.texts(), QStringList({ "other", QStringLiteral("caf\u00e9") }));
        QCOMPARE(f.manager().indexOfText(QStringLiteral("cafe\u0301"), -1), std::optional<int>(1));
        QCOMPARE(f.manager().updateItemText(0, QStringLiteral("cafe\u0301")), std::optional<int>(0));
        QCOMPARE(f.texts(), QStringList { QStringLiteral("cafe\u0301") });
    }

    void newEntryTakesTheSourceAsTheRecordGivesItBack()
    {
        HistoryFixture f(true);
        ClipboardSourceContext padded;
        padded.appName = QStringLiteral("  Editor \n");
        f.manager().addOrBump(ClipboardItem("x"), padded, false, false);
        QCOMPARE(appNameAt(f.manager(), 0), std::optional<QString>("Editor"));
    }

    void limit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<int>>("pinned");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<std::optional<int>>("returned");
        QTest::newRow("oldest unpinned goes") << 3 << QList<int> { 0 } << QStringList { "A", "C", "D" } << std::optional<int>(2);
        QTest::newRow("trim removes the capture") << 1 << QList<int> { 0 } << QStringList { "A" } << std::optional<int>();
        QTest::newRow("all pinned stay above the limit") << 1 << QList<int> { 0, 1, 2 } << QStringList { "A", "B", "C" } << std::optional<int>();
        QTest::newRow("no pins") << 2 << QList<int> {} << QStringList { "C", "D" } << std::optional<int>(1);
    }
    void limit()
    {
        QFETCH(int, limit);
        QFETCH(QList<int>, pinned);
        QFETCH(QStringList, expected);
        QFETCH(std::optional<int>, returned);
        HistoryFixture f(true);
        f.addTexts({ "A", "B", "C" });
        for (int index : pinned)
            f.pinInStore(index);
        f.setLimit(limit);
        f.clock().advance(1s);
        QCOMPARE(f.manager().addOrBump(ClipboardItem("D"), std::nullopt, false, false), returned);
        QCOMPARE(f.texts(), expected);
        f.restart();
        QCOMPARE(f.texts(), expected);
    }

    void loweringTheLimitBelowThePinnedKeepsOnlyPinned()
    {
        HistoryFixture f(true);
        f.addTexts({ "A", "B", "C", "D" });
        f.pinInStore(1);
        f.pinInStore(3);
        f.setLimit(1);
        f.manager().enforceHistoryLimit();
        QCOMPARE(f.texts(), QStringList({ "B", "D" }));
    }

    void sameImageTwiceLeavesOneEntryAndOneFile_data() { HistoryFixture::addStoreColumn(); }
    void sameImageTwiceLeavesOneEntryAndOneFile()
    {
        QFETCH(bool, withStore);
        HistoryFixture f(withStore);
        const QImage image = HistoryFixture::sampleImage(Qt::darkCyan);
        f.manager().addOrBump(ClipboardItem(ClipboardImage::create(image)), std::nullopt, false, false);
        f.addTexts({ "between" });
        const auto stored = f.manager().history()[0].image();
        QCOMPARE(f.imageCacheFiles().size(), 1);
        QCOMPARE(f.manager().addOrBump(ClipboardItem(ClipboardImage::create(image)), std::nullopt, false, false),
                 std::optional<int>(1));
        QCOMPARE(f.manager().history().size(), std::size_t(2));
        QCOMPARE(f.manager().history()[1].image(), stored);
        QCOMPARE(f.imageCacheFiles(), QStringList { stored->diskURL()->fileName() });
    }

    void newImageEntryIsAnalysedIntoItsRecord_data() { HistoryFixture::addStoreColumn(); }
    void newImageEntryIsAnalysedIntoItsRecord()
    {
        QFETCH(bool, withStore);
        HistoryFixture f(withStore);
        f.textRecognizer().setLines({ "Invoice 42" });
        f.manager().addOrBump(ClipboardItem(ClipboardImage::create(HistoryFixture::sampleImage(Qt::red))), std::nullopt, false, false);
        f.manager().addOrBump(ClipboardItem(ClipboardImage::create(HistoryFixture::sampleImage(Qt::red))), std::nullopt, false, false);
        const auto image = f.manager().history()[0].image();
        if (!withStore) {
            Platform::utilityPool().waitForDone();
            QCoreApplication::processEvents();
            QCOMPARE(f.textRecognizer().callCount(), 0);
            return;
        }
        QTRY_COMPARE(image->recognizedText(), QString("Invoice 42"));
        QCOMPARE(f.textRecognizer().callCount(), 1);
        f.restart();
        QCOMPARE(f.manager().history()[0].image()->recognizedText(), QString("Invoice 42"));
    }

    void rejectedRecordIsDeletedAtLoad()
    {
        HistoryFixture f(true);
        f.manager().addOrBump(ClipboardItem(ClipboardImage::create(HistoryFixture::sampleImage(Qt::red))), std::nullopt, false, false);
        f.addTexts({ "kept" });
        QFile::remove(f.manager().history()[0].image()->diskURL()->toLocalFile());
        f.restart();
        QCOMPARE(f.texts(), QStringList { "kept" });
        ModelContext context(f.container());
        QCOMPARE(context.fetch<ClipboardItemModel>().size(), std::size_t(1));
    }

    void removalWritesTheNewNewestEntry_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<std::optional<QString>>("pasteboard");
        QTest::newRow("newest") << 2 << 3 << QStringList { "a", "b" } << std::optional<QString>("b");
        QTest::newRow("older") << 0 << 3 << QStringList { "b", "c" } << std::optional<QString>("c");
        QTest::newRow("last remaining") << 0 << 1 << QStringList {} << std::optional<QString>();
        QTest::newRow("outside") << 3 << 3 << QStringList { "a", "b", "c" } << std::optional<QString>();
        QTest::newRow("negative") << -1 << 3 << QStringList { "a", "b", "c" } << std::optional<QString>();
    }
    void removalWritesTheNewNewestEntry()
    {
        QFETCH(int, index);
        QFETCH(int, entries);
        QFETCH(QStringList, expected);
        QFETCH(std::optional<QString>, pasteboard);
        HistoryFixture f(true);
        f.addTexts(QStringList({ "a", "b", "c" }).mid(0, entries));
        f.pasteboard().writeItems({});
        const qint64 count = f.pasteboard().changeCount();
        f.manager().removeItem(index);
        QCOMPARE(f.texts(), expected);
        QCOMPARE(f.pasteboard().string(PasteboardType::string), pasteboard);
        QCOMPARE(f.pasteboard().changeCount(), count + (pasteboard ? 1 : 0));
        f.restart();
        QCOMPARE(f.texts(), expected);
    }

    void clearAllAndClearUnpinned()
    {
        HistoryFixture f(true);
        f.manager().addOrBump(ClipboardItem(ClipboardImage::create(HistoryFixture::sampleImage(Qt::red))), std::nullopt, false, false);
        f.manager().addOrBump(ClipboardItem(ClipboardImage::create(HistoryFixture::sampleImage(Qt::blue))), std::nullopt, false, false);
        f.addTexts({ "text" });
        f.pinInStore(0);
        const QString pinnedFile = f.manager().history()[0].image()->diskURL()->fileName();

        plantRecoveredStore();
        QVERIFY(f.manager().clearUnpinned());
        QCOMPARE(f.texts(), QStringList { "<image>" });
        QCOMPARE(f.imageCacheFiles(), QStringList { pinnedFile });
        QVERIFY(!QFileInfo::exists(recoveredStores()));

        plantRecoveredStore();
        const qint64 count = f.pasteboard().changeCount();
        QVERIFY(f.manager().clearAll());
        QCOMPARE(f.texts(), QStringList {});
        QCOMPARE(f.imageCacheFiles(), QStringList {});
        QVERIFY(!QFileInfo::exists(recoveredStores()));
        QCOMPARE(f.pasteboard().changeCount(), count);
        f.restart();
        QCOMPARE(f.texts(), QStringList {});
    }

    void failedSaveChangesNothingInMemoryOrOnDisk()
    {
        HistoryFixture f(true);
        f.addTexts({ "a", "b" });
        QSignalSpy published(&f.manager(), &ClipboardManager::historyChanged);
        f.clock().advance(1s);
        StoreFaults::failNextSaves(*f.container());
        QCOMPARE(f.manager().addOrBump(ClipboardItem("a"), std::nullopt, false, false), std::nullopt);
        StoreFaults::failNextSaves(*f.container());
        QVERIFY(!f.manager().removeItem(1));
        StoreFaults::failNextSaves(*f.container());
        QVERIFY(!f.manager().clearAll());
        QCOMPARE(f.texts(), QStringList({ "a", "b" }));
        QCOMPARE(published.count(), 0);

        // An unrelated save later writes only its own change: disk and screen agree.
        f.addTexts({ "c" });
        QCOMPARE(f.texts(), QStringList({ "a", "b", "c" }));
        f.restart();
        QCOMPARE(f.texts(), QStringList({ "a", "b", "c" }));
    }

    // A new copy the store refuses (locked by another process, disk full) is not lost: it stays in
    // memory, is tried again later, and goes with the first save that succeeds.
    void aCopyTheStoreRefusesIsKeptAndSavedLater()
    {
        HistoryFixture f(true);
        auto owned = std::make_unique<ManualScheduler>();
        ManualScheduler& scheduler = *owned;
        Platform::setMainScheduler(std::move(owned));
        const auto restore = qScopeGuard([] { Platform::setMainScheduler(std::make_unique<QtScheduler>()); });
        f.addTexts({ "a" });
        QSignalSpy counted(&f.manager(), &ClipboardManager::unsavedCopyCountChanged);

        StoreFaults::failNextSaves(*f.container(), 2);
        QCOMPARE(f.manager().addOrBump(ClipboardItem("refused"), std::nullopt, false, false), std::optional<int>(1));
        QCOMPARE(f.texts(), QStringList({ "a", "refused" }));
        QCOMPARE(f.manager().unsavedCopyCount(), 1);
        // The first retry is refused as well; the copy stays.
        scheduler.advance(ClipboardManager::unsavedRetryInterval);
        QCOMPARE(f.manager().unsavedCopyCount(), 1);
        QCOMPARE(counted.count(), 1);
        scheduler.advance(ClipboardManager::unsavedRetryInterval);
        QCOMPARE(f.manager().unsavedCopyCount(), 0);
        QCOMPARE(counted.count(), 2);
        QCOMPARE(scheduler.pendingCount(), 0);
        f.restart();
        QCOMPARE(f.texts(), QStringList({ "a", "refused" }));
    }

    // While a refused copy waits, the entry behaves as any other: it is pinned, bumped, deleted,
    // and each of those saves writes it too.
    void aWaitingCopyTakesPartInEdits()
    {
        HistoryFixture f(true);
        f.addTexts({ "a" });
        StoreFaults::failNextSaves(*f.container());
        QCOMPARE(f.manager().addOrBump(ClipboardItem("refused"), std::nullopt, false, false), std::optional<int>(1));
        QVERIFY(f.manager().setPinned(true, { 1 }));
        QCOMPARE(f.manager().unsavedCopyCount(), 0);
        f.restart();
        QCOMPARE(f.texts(), QStringList({ "a", "refused" }));
        QCOMPARE(f.manager().historyPinnedStates(), std::vector<bool>({ false, true }));

        StoreFaults::failNextSaves(*f.container());
        QVERIFY(f.manager().addOrBump(ClipboardItem("gone"), std::nullopt, false, false));
        QVERIFY(f.manager().removeItem(2));
        QCOMPARE(f.manager().unsavedCopyCount(), 0);
        f.restart();
        QCOMPARE(f.texts(), QStringList({ "a", "refused" }));
    }

    void missingRecordReloadsTheHistory()
    {
        HistoryFixture f(true);
        f.addTexts({ "a", "b", "c" });
        {
            ModelContext other(f.container());
            other.remove(other.fetchFirst(FetchDescriptor<ClipboardItemModel>().where(&ClipboardItemModel::id, f.manager().modelIDs()[0])));
            other.save();
        }
        // The equal entry's record is gone: the history reloads and the copy is recorded anew.
        QCOMPARE(f.manager().addOrBump(ClipboardItem("a"), std::nullopt, false, false), 2);
        QCOMPARE(f.texts(), QStringList({ "b", "c", "a" }));
        f.restart();
        QCOMPARE(f.texts(), QStringList({ "b", "c", "a" }));
        {
            ModelContext other(f.container());
            other.remove(other.fetchFirst(FetchDescriptor<ClipboardItemModel>().where(&ClipboardItemModel::id, f.manager().modelIDs()[0])));
            other.save();
        }
        QVERIFY(f.manager().removeItem(0));
        QCOMPARE(f.texts(), QStringList({ "c", "a" }));
    }

    void orphanSweepRunsOnlyWhenAsked()
    {
        HistoryFixture f(true);
        f.manager().addOrBump(ClipboardItem(ClipboardImage::create(HistoryFixture::sampleImage(Qt::red))), std::nullopt, false, false);
        const QString owned = f.manager().history()[0].image()->diskURL()->fileName();
        ClipboardImage::create(HistoryFixture::sampleImage(Qt::green)); // a capture that no entry took
        QCOMPARE(f.imageCacheFiles().size(), 2);
        f.restart(false);
        QCOMPARE(f.imageCacheFiles().size(), 2);
        f.restart(true);
        QCOMPARE(f.imageCacheFiles(), QStringList { owned });
    }

    void imageWriteBackNeedsAFileOrAMediumImage()
    {
        HistoryFixture f(false);
        const auto image = ClipboardImage::create(HistoryFixture::sampleImage(Qt::red, QSize(64, 48)));
        f.manager().writeToPasteboard(ClipboardItem(image));
        QCOMPARE(f.pasteboard().image()->size(), QSize(64, 48));
        QCOMPARE(f.manager().lastChangeCount(), f.pasteboard().changeCount());

        const auto gone = ClipboardImage::create(QUrl::fromLocalFile(programXdg().root() + "/missing.png"), QString(), {}, {}, std::nullopt);
        f.manager().setLastChangeCount(-1);
        const qint64 count = f.pasteboard().changeCount();
        f.manager().writeToPasteboard(ClipboardItem(gone));
        QCOMPARE(f.pasteboard().changeCount(), count);
        QCOMPARE(f.manager().lastChangeCount(), -1);
    }

    void publicationOrderEndsWithHistory()
    {
        HistoryFixture f(true);
        QStringList order;
        ClipboardManager& m = f.manager();
        connect(&m, &ClipboardManager::historyPinnedStatesChanged, this, [&] { order << "pinned"; });
        connect(&m, &ClipboardManager::historyNotesChanged, this, [&] { order << "notes"; });
        connect(&m, &ClipboardManager::historySourceContextsChanged, this, [&] { order << "sources"; });
        connect(&m, &ClipboardManager::historyChanged, this, [&] {
            order << "history";
            QCOMPARE(m.modelIDs().size(), m.history().size());
            QCOMPARE(m.historyDates().size(), m.history().size());
        });
        f.addTexts({ "a" });
        QCOMPARE(order, QStringList({ "pinned", "notes", "sources", "history" }));
    }
};

QTEST_MAIN(tst_ClipboardManager)
#include "tst_ClipboardManager.moc"
