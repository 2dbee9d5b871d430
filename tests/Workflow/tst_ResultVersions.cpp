/*
 * Checks how stored result versions are loaded, stepped through, edited and written back.
 * loadVersions seeds the persisted cache, builds the view model and selects the one history entry;
 * the tests then work through model.requests(). After a load the index stands one past the last
 * version and nothing is shown, so a test steps back before it sees or edits one. Edits reach the
 * caches either on a step or after a quiet period on the manual scheduler.
 */
#include "WorkflowFixture.h"

#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/PersistedSelectionCache.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A view model whose history holds "entry", selected and loaded with `versions` from the
// persisted cache.
ContentViewModel& loadVersions(WorkflowFixture& f, const QStringList& versions)
{
    f.addTexts({ "entry" });
    // The stored currentIndex does not decide where a load starts: the first test reads index 2
    // although 0 is written here.
    const QJsonObject entry { { "history", QJsonArray::fromStringList(versions) }, { "currentIndex", 0 } };
    const QJsonObject document { { PersistedSelectionCache::key({ ClipboardItem("entry") }), entry } };
    // Filled before the view model exists, so the cache is in place whenever the model reads it.
    // The key is built from an item equal to the history entry; a different text would leave the
    // selection without versions.
    Platform::userDefaults().setData(QString::fromLatin1(RequestRunner::persistedSelectionCacheKey),
                                     QJsonDocument(document).toJson());
    ContentViewModel& model = f.makeViewModel();
    model.selectClipboardItem(0, false, false, false);
    // Time on the manual scheduler passes only through such calls, so delayed work of the
    // selection gets its turn here.
    f.scheduler().advance(50ms);
    return model;
}

} // namespace

class tst_ResultVersions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aLoadedSelectionShowsNoVersionUntilStepping()
    {
        WorkflowFixture f;
        ContentViewModel& model = loadVersions(f, { "one", "", "three" });

        // The empty version is dropped on load, which leaves two, and index 2 is one past them.
        QCOMPARE(model.requests().updatedTextHistory(), QStringList({ "one", "three" }));
        QCOMPARE(model.requests().updatedTextHistoryIndex(), 2);
        QVERIFY(model.requests().updatedContent().isEmpty());
        QVERIFY(model.requests().updatedTextVersionLabel().isEmpty());
        QVERIFY(!model.requests().canGoToNextVersion());

        // One step back goes from index 2 to 1, the last version, and not to the one before it.
        model.requests().goToPreviousVersion();

        QCOMPARE(model.requests().updatedContent(), "three");
        QCOMPARE(model.requests().updatedTextVersionLabel(), "2 of 2");
    }

    void editsStayWithTheirVersion_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QStringList>("versions");
        QTest::addColumn<QString>("shown");
        QTest::newRow("edit, then next") << "ONE" << true << QStringList { "ONE", "two", "three" } << "two";
        QTest::newRow("emptied, then previous") << "" << false << QStringList { "one", "two", "three" } << "one";
    }
    void editsStayWithTheirVersion()
    {
        QFETCH(QString, edit);
        QFETCH(bool, forward);
        QFETCH(QStringList, versions);
        QFETCH(QString, shown);
        WorkflowFixture f;
        ContentViewModel& model = loadVersions(f, { "one", "two", "three" });
        // Three steps back from index 3 reach "one" at index 0. The backward row then goes forward
        // once, so it edits "two".
        for (int step = 0; step < 3; ++step)
            model.requests().goToPreviousVersion();
        if (!forward)
            model.requests().goToNextVersion();

        model.requests().setUpdatedContent(edit);
        forward ? model.requests().goToNextVersion() : model.requests().goToPreviousVersion();

        // An edit replaces the version it was made on, so "ONE" stays at index 0 while "two" is
        // shown. An emptied text is not taken over: "two" survives in the history.
        QCOMPARE(model.requests().updatedTextHistory(), versions);
        QCOMPARE(model.requests().updatedContent(), shown);
        // No scheduler time has passed since the edit, so the step itself wrote the cache.
        QCOMPARE(model.requests().updatedTextCache().value(ClipboardSelectionKey { { ClipboardItem("entry") } }).history, versions);
    }

    void flags_data()
    {
        QTest::addColumn<QStringList>("versions");
        QTest::addColumn<int>("stepsBack");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        QTest::addColumn<bool>("clearUpdated");
        QTest::addColumn<QString>("label");
        QTest::newRow("one version shown") << QStringList { "a" } << 1 << false << false << false << true << "1 of 1";
        // With no step back the index is 2 of 2 versions: previous is possible, next is not, and
        // the label is empty. Clearing is allowed although no version is shown.
        QTest::newRow("deferred") << QStringList { "a", "b" } << 0 << false << true << false << true << "";
        QTest::newRow("middle") << QStringList { "a", "b", "c" } << 2 << false << true << true << true << "2 of 3";
        // Same position as the row before, index 1 of 3. Processing blocks both directions and
        // clearing but leaves the label.
        QTest::newRow("processing") << QStringList { "a", "b", "c" } << 2 << true << false << false << false << "2 of 3";
        QTest::newRow("no versions") << QStringList {} << 0 << false << false << false << false << "";
    }
    void flags()
    {
        QFETCH(QStringList, versions);
        QFETCH(int, stepsBack);
        QFETCH(bool, processing);
        QFETCH(bool, previous);
        QFETCH(bool, next);
        QFETCH(bool, clearUpdated);
        QFETCH(QString, label);
        WorkflowFixture f;
        ContentViewModel& model = loadVersions(f, versions);
        for (int i = 0; i < stepsBack; ++i)
            model.requests().goToPreviousVersion();

        // Set only after the steps, because no step is possible while processing.
        model.requests().setIsProcessing(processing);

        QCOMPARE(model.requests().canGoToPreviousVersion(), previous);
        QCOMPARE(model.requests().canGoToNextVersion(), next);
        QCOMPARE(model.requests().canClearUpdated(), clearUpdated);
        // An entry is loaded in each row, so processing alone decides this flag.
        QCOMPARE(model.canClearOriginal(), !processing);
        QCOMPARE(model.requests().updatedTextVersionLabel(), label);
    }

    void editsReachTheCaches400msAfterTheLastChange()
    {
        WorkflowFixture f;
        ContentViewModel& model = loadVersions(f, { "one" });
        model.requests().goToPreviousVersion();
        const ClipboardSelectionKey key { { ClipboardItem("entry") } };

        model.requests().setUpdatedContent("on");
        // The second edit, at 300 ms, restarts the wait. The cache is still unchanged at 699 ms
        // and is written at 700 ms; a wait counted from the first edit would have written at 400
        // ms.
        f.scheduler().advance(300ms);
        model.requests().setUpdatedContent("one!");
        f.scheduler().advance(399ms);
        QCOMPARE(model.requests().updatedTextCache().value(key).history, QStringList({ "one" }));
        f.scheduler().advance(1ms);

        QCOMPARE(model.requests().updatedTextCache().value(key).history, QStringList({ "one!" }));
        // The persisted cache is written in the same turn as the one in memory, under a key
        // derived from the selected items.
        QCOMPARE(model.requests().persistedSelectionCache().find(PersistedSelectionCache::key(key.items))->history,
                 QStringList({ "one!" }));
    }
};

QTEST_GUILESS_MAIN(tst_ResultVersions)
#include "tst_ResultVersions.moc"
