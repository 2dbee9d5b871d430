/*
 * Exercises the history search through a whole view model: typing a query, paging its hits, and
 * what becomes of the selection, the page and the grabbed text while a search lasts and after it
 * ends. Entries are indexed oldest first but numbered and paged from the newest, so the highest
 * index gets number 1. setQuery waits on the fixture's scheduler before a query applies, while
 * apply skips that wait. A test moves the scheduler's time with advance and lets queued work run
 * with settle before it reads results. Two tests hold back the worker pool to pin down what
 * happens before a search index lands.
 */
#include "HeldUtilityPool.h"
#include "WorkflowFixture.h"

#include "Model/VisionMetadataChanges.h"
#include "Model/ClipboardImage.h"
#include "Model/ClipboardRichText.h"
#include "Platform/Platform.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/HistoryPaging.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace std::chrono_literals;

namespace {

// Half-open and ascending, to match the start and end columns of the paging rows: range(1, 201)
// gives the 200 indices 1 to 200, and range(0, 0) gives an empty list.
std::vector<int> range(int from, int to)
{
    std::vector<int> indices;
    for (int i = from; i < to; ++i)
        indices.push_back(i);
    return indices;
}
} // namespace

class tst_HistorySearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A page holds 200 entries counted back from the newest, so its rows end at count - 200 * page
    // and start 200 lower, but not below 0. With 401 entries, page 1 ends at 401 - 200 = 201 and
    // starts at 1, which leaves index 0 alone on page 2. The label counts from the newest instead,
    // so the same page reads "201-400 of 401".
    void pages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("hasNext");
        QTest::addColumn<int>("nextPage");
        QTest::newRow("empty") << 0 << 0 << "0 of 0" << 0 << 0 << false << 0;
        // A page number can outlive the entries it was made for. It then counts as the last page
        // there is, which is page 0 for an empty history, and going on from it lands there too.
        QTest::newRow("empty, stale page") << 0 << 3 << "0 of 0" << 0 << 0 << false << 0;
        QTest::newRow("one") << 1 << 0 << "1-1 of 1" << 0 << 1 << false << 0;
        QTest::newRow("200") << 200 << 0 << "1-200 of 200" << 0 << 200 << false << 0;
        QTest::newRow("201, first") << 201 << 0 << "1-200 of 201" << 1 << 201 << true << 1;
        QTest::newRow("201, second") << 201 << 1 << "201-201 of 201" << 0 << 1 << false << 1;
        QTest::newRow("250, first") << 250 << 0 << "1-200 of 250" << 50 << 250 << true << 1;
        QTest::newRow("250, second") << 250 << 1 << "201-250 of 250" << 0 << 50 << false << 1;
        // 250 entries fill pages 0 and 1, so page 5 is read as page 1: the 50 oldest entries, no
        // next page, and a step forward ends on page 1 instead of 6.
        QTest::newRow("250, stale page 5") << 250 << 5 << "201-250 of 250" << 0 << 50 << false << 1;
        QTest::newRow("401, first") << 401 << 0 << "1-200 of 401" << 201 << 401 << true << 1;
        QTest::newRow("401, second") << 401 << 1 << "201-400 of 401" << 1 << 201 << true << 2;
        QTest::newRow("401, last") << 401 << 2 << "401-401 of 401" << 0 << 1 << false << 2;
    }
    void pages()
    {
        QFETCH(int, count);
        QFETCH(int, page);
        QFETCH(QString, label);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, hasNext);
        QFETCH(int, nextPage);
        WorkflowFixture f;
        f.addNumberedTexts(count);
        ContentViewModel& model = f.makeViewModel();
        model.historySearch().setPage(page);

        QCOMPARE(model.historySearch().pageLabel(count), label);
        // The page arithmetic is checked by itself as well as through the model, so a failure
        // tells whether the sum or its use by the search is wrong.
        QCOMPARE(HistoryPaging::rows(page, count), (HistoryPaging::Range { start, end }));
        QCOMPARE(model.historySearch().currentPageIndices(), range(start, end));
        QCOMPARE(model.historySearch().hasNextPage(count), hasNext);
        // This comes last because it changes the page that the checks above depend on. On the last
        // page it must stay put, which is why nextPage equals the page in rows without a next one.
        model.historySearch().goToNextPage(count);
        QCOMPARE(model.historySearch().page(), nextPage);
    }

    // Without a query the number is the count minus the index: of five entries, index 4 gets 1 and
    // index 0 gets 5. With a query the hits alone are counted, again from the newest, and an entry
    // that is no hit has no number. Indices outside the history, such as 5 and -1 here, give
    // nullopt and not a number.
    void rowNumbersWithAndWithoutAQuery()
    {
        WorkflowFixture f;
        f.addTexts({ "apple", "banana", "apricot", "cherry", "grape" });
        ContentViewModel& model = f.makeViewModel();
        QCOMPARE(model.historySearch().displayNumber(4), 1);
        QCOMPARE(model.historySearch().displayNumber(0), 5);
        QCOMPARE(model.historySearch().displayNumber(5), std::nullopt);
        QCOMPARE(model.historySearch().displayNumber(-1), std::nullopt);

        model.historySearch().apply("ap");
        // "grape" is the newest hit, then "apricot", then "apple".
        QCOMPARE(model.historySearch().visibleCount(), 3);
        QCOMPARE(model.historySearch().displayNumber(4), 1);
        QCOMPARE(model.historySearch().displayNumber(2), 2);
        QCOMPARE(model.historySearch().displayNumber(0), 3);
        QCOMPARE(model.historySearch().displayNumber(1), std::nullopt);
        // The page lists indices in ascending order, the reverse of the numbering: the hit
        // numbered 1 comes last.
        QCOMPARE(model.historySearch().currentPageIndices(), (std::vector<int> { 0, 2, 4 }));
    }

    void typingAppliesOnlyAQueryThatStoodFor80ms()
    {
        WorkflowFixture f;
        f.addTexts({ "apple", "banana", "apricot" });
        ContentViewModel& model = f.makeViewModel();
        // The index has to be ready before typing starts. Otherwise the query would also wait for
        // the worker after its 80 ms, and the check right after the last millisecond would depend
        // on thread timing.
        QVERIFY(f.awaitSearchIndex());
        QSignalSpy applied(&model.historySearch(), &HistorySearch::filterChanged);

        model.historySearch().setQuery("a");
        f.scheduler().advance(30ms);
        model.historySearch().setQuery("ap");
        f.scheduler().advance(30ms);
        model.historySearch().setQuery("apr");
        // Each keystroke starts the wait anew. By now 30 + 30 + 79 = 139 ms have passed since "a",
        // but only 79 since "apr", so nothing has applied yet. The next millisecond completes the
        // 80.
        f.scheduler().advance(79ms);
        QCOMPARE(applied.count(), 0);
        QVERIFY(model.historySearch().filter().appliedQuery().isEmpty());
        f.scheduler().advance(1ms);
        QCOMPARE(applied.count(), 1);
        QCOMPARE(model.historySearch().filter().appliedQuery(), QString("apr"));
        // Applying a query selects its newest hit, here "apricot" at index 2.
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int> { 2 });

        // Emptying the field applies at once, and a pending wait does nothing afterwards.
        model.historySearch().setQuery("apri");
        model.historySearch().setQuery("");
        QCOMPARE(applied.count(), 2);
        QVERIFY(model.historySearch().filter().appliedQuery().isEmpty());
        // Well past the 80 ms that "apri" would have needed. Had emptying the field left that wait
        // running, the abandoned query would apply here and the count would reach 3.
        f.scheduler().advance(200ms);
        QCOMPARE(applied.count(), 2);
    }

    // A query typed right after a change, before the index made ahead is ready, does not make the
    // index on the main thread: it applies once the worker's index lands, with the hits of the
    // history as it is then. An index of a history that changed meanwhile is never used.
    void aQueryTypedRightAfterAChangeAppliesWhenTheWorkersIndexLands()
    {
        WorkflowFixture f;
        f.addTexts({ "apple", "banana", "apricot" });
        ContentViewModel& model = f.makeViewModel();
        QVERIFY(f.awaitSearchIndex());
        QSignalSpy applied(&model.historySearch(), &HistorySearch::filterChanged);
        // Taken only once the first index is ready, so that it is the index for the changed
        // history that gets held up, not the one the test starts from.
        HeldUtilityPool pool;

        f.addTexts({ "cherry", "apex" });
        f.settle();
        QVERIFY(model.historySearch().filter().isContentDirty());
        model.historySearch().setQuery("ap");
        f.scheduler().advance(80ms);
        // The 80 ms are over, yet the content is still dirty: the wait's end did not make the
        // index on this thread. Until the query applies, all five entries stay visible.
        QVERIFY(model.historySearch().filter().isContentDirty());
        QVERIFY(model.historySearch().filter().appliedQuery().isEmpty());
        QCOMPARE(applied.count(), 0);
        QCOMPARE(model.historySearch().visibleCount(), 5);

        // "apple" goes while the worker makes the index of the history that still held it.
        f.clipboard().deleteRows({ 0 });
        f.settle();
        QCOMPARE(f.historyTexts(), QStringList({ "banana", "apricot", "cherry", "apex" }));
        pool.release();

        // The result comes back from another thread, so the check has to keep the event loop
        // running until it arrives.
        QTRY_COMPARE(model.historySearch().filter().appliedQuery(), QString("ap"));
        QCOMPARE(applied.count(), 1);
        QVERIFY(!model.historySearch().filter().isContentDirty());
        // "apricot" and "apex", the newest last.
        QCOMPARE(model.historySearch().filter().filteredIndices(), (std::vector<int> { 1, 3 }));
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int> { 3 });

        // With the index current, a keystroke applies at once.
        model.historySearch().setQuery("apr");
        f.scheduler().advance(80ms);
        QCOMPARE(model.historySearch().filter().filteredIndices(), std::vector<int> { 1 });
    }

    // Typing on while the index is made: when it lands, the query in the field applies, not the one
    // that waited for it (which nothing else holds any more) and which would cancel the newer one.
    void typingOnWhileTheIndexIsMadeAppliesTheNewestQuery()
    {
        WorkflowFixture f;
        f.addTexts({ "apple", "banana", "apricot" });
        ContentViewModel& model = f.makeViewModel();
        QVERIFY(f.awaitSearchIndex());
        HeldUtilityPool pool;
        f.addTexts({ "cherry" });
        f.settle();
        // Built at run time, so the text lives in a buffer of its own. When "apr" replaces it in
        // the field, a waiting apply that had kept a mere reference to "ap" would be left with a
        // dead string.
        model.historySearch().setQuery(QString::fromLatin1("ap"));
        f.scheduler().advance(80ms);
        model.historySearch().setQuery(QString::fromLatin1("apr"));
        pool.release();

        QTRY_COMPARE(model.historySearch().filter().appliedQuery(), QString("apr"));
        QCOMPARE(model.historySearch().filter().filteredIndices(), std::vector<int> { 2 });
        // The wait that began with "apr" may still be pending when the index lands. Letting it run
        // out shows that it does not bring back the older query.
        f.scheduler().advance(80ms);
        QCOMPARE(model.historySearch().filter().appliedQuery(), QString("apr"));
    }

    void theSameQueryAgainChangesNothing()
    {
        WorkflowFixture f;
        f.addTexts({ "apple", "banana", "apricot" });
        ContentViewModel& model = f.makeViewModel();
        model.historySearch().apply("ap");
        model.selectClipboardItem(0, false, false, false);
        // Neither this page nor the selection of index 0 is what a fresh search would leave: that
        // would go to page 0 and select "apricot" at index 2. Any repeated work would therefore be
        // seen.
        model.historySearch().setPage(1);
        QSignalSpy applied(&model.historySearch(), &HistorySearch::filterChanged);

        model.historySearch().apply("ap");

        QCOMPARE(applied.count(), 0);
        QCOMPARE(model.historySearch().page(), 1);
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int> { 0 });
    }

    void theSelectionBeforeASearchComesBackOnceWithItsPage()
    {
        WorkflowFixture f;
        f.addNumberedTexts(450);
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(5, false, false, false);
        // Adds to the selection instead of replacing it. The anchor stays at 5 while the view
        // scrolls to 12, so the two can be told apart when they are restored.
        model.selectClipboardItem(12, true, false, false);
        f.scheduler().advance(50ms);
        const std::vector<int> before = model.selectedClipboardIndicesInOrder();

        model.historySearch().apply("t4");
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int> { 449 });
        QCOMPARE(model.historySearch().page(), 0);
        // Narrowing keeps the selection saved when the search started.
        model.historySearch().apply("t44");
        model.historySearch().apply("t440");
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int> { 440 });

        model.historySearch().apply("");
        QCOMPARE(model.selectedClipboardIndicesInOrder(), before);
        QCOMPARE(model.selectionAnchorIndex(), std::optional<int>(5));
        QCOMPARE(model.scrollToClipboardIndex(), std::optional<int>(12));
        // The page is the one that shows the restored row. Of 450 entries, page 0 holds indices
        // 250 to 449, page 1 holds 50 to 249 and page 2 holds 0 to 49, where row 12 lies.
        QCOMPARE(model.historySearch().page(), 2);
        QCOMPARE(model.originalText(), model.selectedItemTexts().join("\n\n"));

        // Forgotten once restored: a search reset afterwards brings nothing back.
        model.selectClipboardItem(300, false, false, false);
        model.historySearch().apply("t1");
        model.historySearch().reset();
        // The newest hit of "t1" stays selected. Neither row 300, selected before this search, nor
        // the rows 5 and 12 of the earlier one return, since reset ends a search without
        // restoring.
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int> { 199 });
    }

    // The shown text joins the grab and the selected rows with a blank line. A search without hits
    // takes away only the rows, so the grab remains by itself, and clearing the query brings
    // "banana" back beside it.
    void aQueryWithoutHitsEmptiesTheSelectionUntilItIsCleared()
    {
        WorkflowFixture f;
        f.addTexts({ "apple", "banana" });
        ContentViewModel& model = f.makeViewModel();
        model.applyGrabbedText("grabbed", std::nullopt);
        model.selectClipboardItem(1, true, false, false);
        f.scheduler().advance(50ms);
        QCOMPARE(model.originalText(), QString("grabbed\n\nbanana"));

        model.historySearch().apply("zzz");
        QVERIFY(model.selectedClipboardIndicesInOrder().empty());
        QCOMPARE(model.originalText(), QString("grabbed"));
        QCOMPARE(model.historySearch().visibleCount(), 0);
        QVERIFY(model.historySearch().currentPageIndices().empty());

        model.historySearch().apply("");
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int> { 1 });
        QCOMPARE(model.originalText(), QString("grabbed\n\nbanana"));
    }

    // A hit replaces the grab while the search lasts; the search's end brings the grab back
    // with the selection. A grab that came meanwhile, or a reset of the search, keeps what is there.
    void theGrabBeforeASearchComesBackWhenItEnds_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("grabDuring");
        QTest::addColumn<QString>("grabAfter");
        QTest::addColumn<std::vector<int>>("selectionAfter");
        // Nothing was selected when the search began, so ending it by emptying the query also
        // leaves no row selected.
        QTest::newRow("a hit, the query emptied") << "ban" << "empty" << "" << "grabbed" << std::vector<int> {};
        QTest::newRow("no hit, the query emptied") << "zzz" << "empty" << "grabbed" << "grabbed" << std::vector<int> {};
        QTest::newRow("a hit, then a new grab") << "ban" << "grab" << "" << "new" << std::vector<int> {};
        // Unlike an emptied query, a reset leaves the hit at index 1 selected, and the grab it
        // replaced stays gone.
        QTest::newRow("a hit, the search reset") << "ban" << "reset" << "" << "" << std::vector<int> { 1 };
    }
    void theGrabBeforeASearchComesBackWhenItEnds()
    {
        QFETCH(QString, query);
        QFETCH(QString, then);
        QFETCH(QString, grabDuring);
        QFETCH(QString, grabAfter);
        QFETCH(std::vector<int>, selectionAfter);
        WorkflowFixture f;
        f.addTexts({ "apple", "banana" });
        ContentViewModel& model = f.makeViewModel();
        model.applyGrabbedText("grabbed", ClipboardRichText::create(std::nullopt, std::nullopt, "<b>grabbed</b>"));

        model.historySearch().apply(query);
        f.scheduler().advance(50ms);
        QCOMPARE(model.grabbedText(), grabDuring);
        if (then == QLatin1String("empty"))
            model.historySearch().apply("");
        else if (then == QLatin1String("grab"))
            model.applyGrabbedText("new", std::nullopt);
        else
            model.historySearch().reset();
        f.scheduler().advance(50ms);

        QCOMPARE(model.grabbedText(), grabAfter);
        // Only the first grab carried rich text, so its presence shows that the formatting came
        // back along with the plain text, and that a new grab does not inherit it.
        QCOMPARE(model.grabbedRichText().has_value(), grabAfter == QLatin1String("grabbed"));
        QCOMPARE(model.selectedClipboardIndicesInOrder(), selectionAfter);
        QCOMPARE(model.originalText(), selectionAfter.empty() ? grabAfter : QStringLiteral("banana"));
    }

    // Notes are searched along with the entries' own text. The query starts without hits, so the
    // refresh also has to select one: the newer of the two noted rows, 7, and scroll to it.
    void aNoteChangeRefreshesTheHitsOnce()
    {
        WorkflowFixture f;
        f.addNumberedTexts(300);
        ContentViewModel& model = f.makeViewModel();
        model.historySearch().apply("remember");
        QCOMPARE(model.historySearch().visibleCount(), 0);
        QSignalSpy refreshed(&model.historySearch(), &HistorySearch::filterChanged);

        // Two changes in one turn: the second refresh supersedes the first.
        f.clipboard().setNote("remember this", 3);
        f.clipboard().setNote("remember that", 7);
        f.settle();

        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(model.historySearch().filter().filteredIndices(), (std::vector<int> { 3, 7 }));
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int> { 7 });
        QCOMPARE(model.scrollToClipboardIndex(), std::optional<int>(7));
    }

    void aHistoryChangeSupersedesAScheduledRefresh()
    {
        WorkflowFixture f;
        f.addTexts({ "apple", "banana" });
        ContentViewModel& model = f.makeViewModel();
        model.historySearch().apply("ap");
        QSignalSpy refreshed(&model.historySearch(), &HistorySearch::filterChanged);

        f.clipboard().setNote("a note", 1);
        f.addTexts({ "apricot" });
        f.settle();

        // The note alone would have caused one refresh. The added entry brings the hits up to date
        // by itself, with "apricot" at 2, and the refresh still waiting is dropped without a
        // signal.
        QCOMPARE(refreshed.count(), 0);
        QCOMPARE(model.historySearch().filter().filteredIndices(), (std::vector<int> { 0, 2 }));
    }

    void imageTextArrivingSelectsTheNewHit()
    {
        WorkflowFixture f;
        f.addTexts({ "apple", "banana" });
        QImage thumbnail(8, 8, QImage::Format_RGB32);
        thumbnail.fill(Qt::red);
        const std::shared_ptr<ClipboardImage> image
            = ClipboardImage::create(QUrl::fromLocalFile("/nonexistent/red.png"), "5ed", {}, {}, thumbnail);
        f.clipboard().addOrBump(ClipboardItem(image), std::nullopt, false, false);
        f.addTexts({ "cherry" });
        ContentViewModel& model = f.makeViewModel();
        model.historySearch().apply("invoice");
        QVERIFY(model.selectedClipboardIndicesInOrder().empty());
        // Moves off page 0 so that the return to it, once the first hit arrives, can be observed.
        model.historySearch().setPage(3);

        // The history's item shares this image object, so text set here belongs to the entry at
        // index 2. The signal is still needed to make the search look again, and it does so even
        // when it names no image.
        image->setRecognizedText("Invoice 42");
        Q_EMIT VisionMetadataChanges::shared().changed(nullptr);
        f.settle();

        QCOMPARE(model.historySearch().filter().filteredIndices(), std::vector<int> { 2 });
        QCOMPARE(model.selectedClipboardIndicesInOrder(), std::vector<int> { 2 });
        QCOMPARE(model.historySearch().page(), 0);
    }

    // Text or labels that arrive with no search under way are found by the next search: the index
    // made before they came is made again.
    void imageTextArrivingBetweenSearchesIsFound()
    {
        WorkflowFixture f;
        f.addTexts({ "apple" });
        QImage thumbnail(8, 8, QImage::Format_RGB32);
        thumbnail.fill(Qt::red);
        const std::shared_ptr<ClipboardImage> image
            = ClipboardImage::create(QUrl::fromLocalFile("/nonexistent/red.png"), "5ed", {}, {}, thumbnail);
        f.clipboard().addOrBump(ClipboardItem(image), std::nullopt, false, false);
        ContentViewModel& model = f.makeViewModel();
        const auto search = [&](const QString& query, const std::vector<int>& hits) {
            model.historySearch().setQuery(query);
            // Each try moves the clock 100 ms, past the 80 ms wait, and lets events run, since the
            // index may still be on its way from the worker. The hits are compared along with the
            // query because the same query could be applied with outdated rows.
            return QTest::qWaitFor([&] {
                f.scheduler().advance(std::chrono::milliseconds(100));
                return model.historySearch().filter().appliedQuery() == query && model.historySearch().filter().filteredIndices() == hits;
            });
        };
        // Makes sure an index exists from before the image had its text. Without this first search
        // the later one might simply be the first to build it, and would prove nothing.
        QVERIFY(search("apple", { 0 }));
        model.historySearch().reset();

        image->setRecognizedText("Invoice 42");
        Q_EMIT VisionMetadataChanges::shared().changed(image);
        f.settle();

        QVERIFY(search("invoice", { 1 }));
    }
};

// A core application is enough here: QImage can be created and filled without a GUI application.
QTEST_GUILESS_MAIN(tst_HistorySearch)
#include "tst_HistorySearch.moc"
