/*
 * Checks how prompts and results are kept per selection across restarts: the limits applied on
 * decoding, recovery from damaged data, and when the view model reads and writes them. The cache
 * is one JSON object in the user defaults, keyed by a string computed from the selected items in
 * order. Tests put such a document in place before the view model is made, because it is read
 * then. Selecting an entry takes 50 ms to load, and leaving it saves its prompt; the write to the
 * defaults follows on a later turn, so stored data is read after settle().
 */
#include "WorkflowFixture.h"

#include "Model/AppSettingsStore.h"
#include "Platform/JsonFileUserDefaults.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/PersistedSelectionCache.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString cacheKey = QString::fromLatin1(RequestRunner::persistedSelectionCacheKey);

// The smallest entry as stored. It has neither "storedAt" nor "itemFingerprints"; tests that
// depend on age or on the removal of entries add them or rely on their absence.
QJsonObject entry(const QStringList& versions, const QString& prompt = {}, int currentIndex = 0)
{
    return { { "history", QJsonArray::fromStringList(versions) }, { "currentIndex", currentIndex }, { "prompt", prompt } };
}

// Keeps the order of the texts, which is part of the key.
QString keyOf(const QStringList& texts) { return PersistedSelectionCache::key(ClipboardItems(texts.begin(), texts.end())); }

QByteArray document(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Missing or unreadable data gives an empty object, so a check that a key is absent also passes
// when nothing is stored at all.
QJsonObject storedDocument() { return QJsonDocument::fromJson(Platform::userDefaults().data(cacheKey)).object(); }

} // namespace

class tst_PersistedSelectionCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row is a stored document with the keys, versions and current indices that must remain
    // after decoding. A row with several entries keeps at most one, so the order of entries plays
    // no part.
    void decodingAppliesTheLimits_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<QStringList>>("versions");
        QTest::addColumn<QList<int>>("indices");
        QTest::newRow("trimmed key") << document({ { "  k  ", entry({ "a" }) } }) << QStringList { "k" }
                                     << QList<QStringList> { { "a" } } << QList<int> { 0 };
        // The limit is 512 characters, still valid: the key of 512 stays, the one of 513 goes, and
        // so does the blank one.
        QTest::newRow("blank and overlong keys") << document({ { "   ", entry({ "a" }) }, { QString(513, 'x'), entry({ "b" }) },
                                                               { QString(512, 'y'), entry({ "c" }) } })
                                                 << QStringList { QString(512, 'y') } << QList<QStringList> { { "c" } }
                                                 << QList<int> { 0 };
        // Dropping the empty version leaves "a" and "b"; index 7 is beyond them and becomes 1, the
        // last.
        QTest::newRow("empty versions, index past the end")
            << document({ { "k", entry({ "", "a", "b" }, {}, 7) } }) << QStringList { "k" }
            << QList<QStringList> { { "a", "b" } } << QList<int> { 1 };
        // Two empty versions and a prompt of white space hold nothing worth keeping, so the whole
        // entry disappears.
        QTest::newRow("nothing left") << document({ { "k", entry({ "", "" }, "  \n") } }) << QStringList {}
                                      << QList<QStringList> {} << QList<int> {};
        // The entry survives its index of the wrong type, which ends as 0. The entry "n" is a
        // number rather than an object and is skipped without spoiling the rest.
        QTest::newRow("index as a string, a number entry")
            << document({ { "k", QJsonObject { { "history", QJsonArray { "a" } }, { "currentIndex", "1" } } }, { "n", 5 } })
            << QStringList { "k" } << QList<QStringList> { { "a" } } << QList<int> { 0 };
        // The five oldest of "0" to "24" are cut, leaving "5" to "24". The index moves from 24 to
        // 19 and so still points at "24".
        QTest::newRow("newest 20 of 25 versions") << document({ { "k", entry([] {
                                                        QStringList v;
                                                        for (int i = 0; i < 25; ++i)
                                                            v << QString::number(i);
                                                        return v;
                                                    }(), {}, 24) } })
                                                  << QStringList { "k" }
                                                  << QList<QStringList> { [] {
                                                         QStringList v;
                                                         for (int i = 5; i < 25; ++i)
                                                             v << QString::number(i);
                                                         return v;
                                                     }() }
                                                  << QList<int> { 19 };
    }
    void decodingAppliesTheLimits()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, keys);
        QFETCH(QList<QStringList>, versions);
        QFETCH(QList<int>, indices);

        const auto decoded = PersistedSelectionCache::decode(data);

        QVERIFY(decoded);
        // Comes before the loop, since a cache with fewer entries than expected would be indexed
        // past its end.
        QCOMPARE(int(decoded->cache.entries().size()), keys.size());
        for (int i = 0; i < keys.size(); ++i) {
            QCOMPARE(decoded->cache.entries()[std::size_t(i)].first, keys[i]);
            QCOMPARE(decoded->cache.entries()[std::size_t(i)].second.history, versions[i]);
            QCOMPARE(decoded->cache.entries()[std::size_t(i)].second.currentIndex, indices[i]);
        }
    }

    // Of three fingerprints one remains. " TEXT " is trimmed and lowered to "text", while the text
    // " x " keeps its spaces, as they belong to the content. The image has only a blank hash and
    // the type "sound" is not known, so both are dropped.
    void fingerprintsAreNormalised()
    {
        const QJsonObject stored { { "history", QJsonArray { "a" } },
                                   { "itemFingerprints",
                                     QJsonArray { QJsonObject { { "type", " TEXT " }, { "text", " x " } },
                                                  QJsonObject { { "type", "image" }, { "imageHash", "  " } },
                                                  QJsonObject { { "type", "sound" }, { "text", "y" } } } } };
        const auto decoded = PersistedSelectionCache::decode(document({ { "k", stored } }));

        QVERIFY(decoded);
        const auto& fingerprints = decoded->cache.entries().front().second.itemFingerprints;
        QVERIFY(fingerprints);
        QCOMPARE(fingerprints->size(), std::size_t(1));
        // The outer parentheses are needed: the preprocessor would otherwise take the commas
        // inside the braces as separators of macro arguments.
        QCOMPARE(fingerprints->front(), (ClipboardItemFingerprint { "text", " x ", std::nullopt }));
    }

    // The same texts in another order are another selection with its own results. A one-letter
    // text already gives 64 characters, well inside the limit of 512 for stored keys.
    void theKeyFollowsTheOrderOfTheSelection()
    {
        QCOMPARE(keyOf({ "a", "b" }), keyOf({ "a", "b" }));
        QVERIFY(keyOf({ "a", "b" }) != keyOf({ "b", "a" }));
        QCOMPARE(keyOf({ "a" }).size(), 64);
    }

    // Three ways to fail: JSON cut off before its closing braces, text that is no JSON, and valid
    // JSON whose top level is an array instead of an object.
    void damagedDataEmptiesTheCacheOnly_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("truncated") << document({ { "k", entry({ "a" }) } }).chopped(3);
        QTest::newRow("not JSON") << QByteArray("results");
        QTest::newRow("array") << QByteArray("[{\"history\":[\"a\"]}]");
    }
    void damagedDataEmptiesTheCacheOnly()
    {
        QFETCH(QByteArray, data);
        WorkflowFixture f;
        f.addTexts({ "a" });
        // A setting and a history entry that have nothing to do with the cache; both must come
        // through its loss unchanged.
        AppSettingsStore::shared().setMaxClipboardHistory(42);
        Platform::userDefaults().setData(cacheKey, data);

        ContentViewModel& model = f.makeViewModel();
        f.settle();

        QVERIFY(model.requests().persistedSelectionCache().isEmpty());
        // The damaged bytes are removed from the defaults too, so the next start does not meet
        // them again.
        QVERIFY(Platform::userDefaults().data(cacheKey).isEmpty());
        QCOMPARE(AppSettingsStore::shared().maxClipboardHistory(), 42);
        QCOMPARE(f.historyTexts(), QStringList({ "a" }));
    }

    // Of 600 entries with "storedAt" from 0 to 599 the newest 500 remain, so key100 is the oldest
    // kept and key99 the newest dropped. The shortened cache also has to replace the document in
    // the defaults.
    void aLoadBeyondTheLimitIsRewrittenWithTheNewest()
    {
        WorkflowFixture f;
        QJsonObject stored;
        for (int i = 0; i < 600; ++i) {
            QJsonObject content = entry({ QString::number(i) });
            content.insert("storedAt", double(i));
            stored.insert(QStringLiteral("key%1").arg(i), content);
        }
        Platform::userDefaults().setData(cacheKey, document(stored));

        ContentViewModel& model = f.makeViewModel();
        f.settle();

        QCOMPARE(model.requests().persistedSelectionCache().entries().size(), std::size_t(500));
        const QJsonObject rewritten = storedDocument();
        QCOMPARE(rewritten.size(), 500);
        QVERIFY(rewritten.contains("key599"));
        QVERIFY(rewritten.contains("key100"));
        QVERIFY(!rewritten.contains("key99"));
    }

    // The cache starts at its limit of 500, and saving one more pushes out the oldest. That must
    // be key000 with "storedAt" 0 and not the entry just added, also when the cache is read again.
    void aNewSelectionInAFullCacheStaysAfterARestart()
    {
        WorkflowFixture f;
        f.addTexts({ "a", "b" });
        QJsonObject stored;
        for (int i = 0; i < 500; ++i) {
            QJsonObject content = entry({ QString::number(i) });
            content.insert("storedAt", double(i));
            // Padded to three digits, so the names run from key000 to key499.
            stored.insert(QStringLiteral("key%1").arg(i, 3, 10, QLatin1Char('0')), content);
        }
        Platform::userDefaults().setData(cacheKey, document(stored));
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(0, false, false, false);
        f.scheduler().advance(50ms);
        model.setInputText("fix it");
        // Moving on to the second entry is what saves the prompt typed for the first.
        model.selectClipboardItem(1, false, false, false);
        f.scheduler().advance(50ms);

        f.destroyViewModel();
        // The second view model knows only what the first left in the defaults.
        ContentViewModel& restarted = f.makeViewModel();

        QCOMPARE(restarted.requests().persistedSelectionCache().entries().size(), std::size_t(500));
        QVERIFY(restarted.requests().persistedSelectionCache().find(keyOf({ "a" })));
        QVERIFY(!restarted.requests().persistedSelectionCache().find("key000"));
        QVERIFY(restarted.requests().persistedSelectionCache().find("key001"));
        QCOMPARE(restarted.requests().promptTextCache().value(ClipboardSelectionKey { { ClipboardItem("a") } }), "fix it");
    }

    // Leaves two selections one after the other, the second by a grab. The grab saves "b" in the
    // cache, but its write is put off, so the document lacks "b" until settle() runs the pending
    // turn.
    void savesWithinOneTurnWriteOnce()
    {
        WorkflowFixture f;
        f.addTexts({ "a", "b", "c" });
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(0, false, false, false);
        f.scheduler().advance(50ms);
        model.setInputText("first");
        model.selectClipboardItem(1, false, false, false);
        f.scheduler().advance(50ms);
        model.setInputText("second");
        model.applyGrabbedText("grab", std::nullopt);
        QVERIFY(!storedDocument().contains(keyOf({ "b" })));

        f.settle();

        const QJsonObject stored = storedDocument();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.value(keyOf({ "a" })).toObject().value("prompt").toString(), "first");
        QCOMPARE(stored.value(keyOf({ "b" })).toObject().value("prompt").toString(), "second");
        // The texts of the selection are stored beside its key; they allow a later check whether
        // its entries still exist.
        QCOMPARE(stored.value(keyOf({ "b" })).toObject().value("itemFingerprints").toArray().first().toObject().value("text"), "b");
    }

    // After a restart the selection of "a" alone is in the in-memory caches as soon as the view
    // model is made, with no settle() between. The one of "b" and "a" stays in the persisted cache
    // until it is selected.
    void aRestartRestoresOneEntrySelectionsAtOnceAndOthersOnLoad()
    {
        WorkflowFixture f;
        f.addTexts({ "a", "b" });
        Platform::userDefaults().setData(cacheKey, document({ { keyOf({ "a" }), entry({ "A1", "A2" }, "pa", 0) },
                                                              { keyOf({ "b", "a" }), entry({ "BA" }, "pba") } }));

        ContentViewModel& model = f.makeViewModel();

        const ClipboardSelectionKey a { { ClipboardItem("a") } };
        const ClipboardSelectionKey ba { { ClipboardItem("b"), ClipboardItem("a") } };
        QCOMPARE(model.requests().updatedTextCache().value(a).history, QStringList({ "A1", "A2" }));
        QCOMPARE(model.requests().promptTextCache().value(a), "pa");
        QVERIFY(!model.requests().updatedTextCache().contains(ba));
        // Clicked as "b", then "a", matching the order under which the entry was stored. The
        // reverse order would give another key and find nothing.
        model.selectClipboardItem(1, false, true, false);
        model.selectClipboardItem(0, false, true, false);
        f.scheduler().advance(50ms);
        QCOMPARE(model.inputText(), "pba");
        QCOMPARE(model.requests().updatedTextHistory(), QStringList({ "BA" }));
        QVERIFY(model.requests().isDeferredUpdatedHistoryDisplay());
        QVERIFY(model.requests().updatedTextCache().contains(ba));
    }

    // Removing "b" must drop each saved selection that contains it, alone or with "c", from memory
    // and from the defaults, and leave "a" alone.
    void reconcilingDropsSelectionsOfRemovedEntries()
    {
        WorkflowFixture f;
        f.addTexts({ "a", "b", "c" });
        // Without fingerprints nothing tells which entries this selection had, so it cannot be
        // judged and is kept.
        QJsonObject withoutFingerprints = entry({ "old" });
        Platform::userDefaults().setData(cacheKey, document({ { "loose", withoutFingerprints } }));
        ContentViewModel& model = f.makeViewModel();
        for (const auto& [index, prompt] : std::vector<std::pair<int, QString>> { { 0, "pa" }, { 1, "pb" } }) {
            model.selectClipboardItem(index, false, false, false);
            f.scheduler().advance(50ms);
            // Typed after the 50 ms of loading. It is saved only by the next click, which is why
            // the loop is followed by further selections.
            model.setInputText(prompt);
        }
        // The third argument adds "c" to the selected "b". This saves "pb" for "b" alone and
        // begins the selection "b", "c".
        model.selectClipboardItem(2, false, true, false);
        f.scheduler().advance(50ms);
        model.setInputText("pbc");
        // A plain click replaces the selection and thereby saves "pbc" for the pair.
        model.selectClipboardItem(2, false, false, false);
        f.scheduler().advance(50ms);

        f.clipboard().removeItem(1);
        f.settle();

        QVERIFY(model.requests().persistedSelectionCache().find(keyOf({ "a" })));
        QVERIFY(!model.requests().persistedSelectionCache().find(keyOf({ "b" })));
        QVERIFY(!model.requests().persistedSelectionCache().find(keyOf({ "b", "c" })));
        QVERIFY(model.requests().persistedSelectionCache().find("loose"));
        QVERIFY(!model.requests().promptTextCache().contains(ClipboardSelectionKey { { ClipboardItem("b") } }));
        QVERIFY(!storedDocument().contains(keyOf({ "b" })));
        QVERIFY(storedDocument().contains("loose"));
    }

    // The cache data lies in a file of its own beside the settings file, named after its key.
    // Unreadable settings therefore cost the plain values, such as maxClipboardHistory, but not
    // the cache.
    void aDamagedSettingsFileLeavesTheCacheAlone()
    {
        // Must come before the path is asked for, so that the path leads into the temporary
        // directories and not to the user's own settings.
        TemporaryXdg xdg;
        const QString settingsPath = JsonFileUserDefaults::defaultFilePath();
        {
            // The inner block ends this object before the file is overwritten, so it cannot write
            // its values over the damage later.
            JsonFileUserDefaults defaults(settingsPath);
            defaults.setValue("maxClipboardHistory", 7);
            defaults.setData(cacheKey, "{\"k\":{}}");
        }
        QFile settings(settingsPath);
        QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write("{ damaged");
        // Closing flushes the bytes, so the next object really reads the damaged text.
        settings.close();

        JsonFileUserDefaults defaults(settingsPath);

        QCOMPARE(defaults.data(cacheKey), QByteArray("{\"k\":{}}"));
        QVERIFY(QFile::exists(QFileInfo(settingsPath).dir().filePath(cacheKey + ".json")));
        QVERIFY(!defaults.contains("maxClipboardHistory"));
        // Clearing has to reach the separate data file as well, not just the values of the
        // settings file.
        defaults.clear();
        QVERIFY(defaults.data(cacheKey).isEmpty());
    }
};

// Runs with a QCoreApplication, so there is an event loop but no need for a display.
QTEST_GUILESS_MAIN(tst_PersistedSelectionCache)
#include "tst_PersistedSelectionCache.moc"
