#include "WorkflowFixture.h"

#include "Workflow/HistorySearch.h"

#include <QTest>
#include <QUuid>

namespace {

// The mirror and the selection that the search works on, in plain containers.
struct FakeHost : HistorySearch::Host {
    explicit FakeHost(const QStringList& texts)
    {
        for (const QString& text : texts) {
            items.emplace_back(text);
            ids.push_back(QUuid::createUuid());
            pinned.push_back(false);
            notes.append(QString());
            sources.push_back(nullptr);
        }
    }
    HistorySearch::Snapshot searchSnapshot() const override { return { items, ids, pinned, notes, sources }; }
    void selectHit(int index) override { selection = { index }; }
    void selectNone() override { selection.clear(); }
    void reloadSelection() override { ++reloads; }
    HistorySearch::SavedSelection saveSelection() const override { return { selection, std::nullopt, {}, std::nullopt, false }; }
    void restoreSelection(const HistorySearch::SavedSelection& saved) override
    {
        restored.push_back(saved.indices);
        selection = saved.indices;
    }

    std::deque<ClipboardItem> items;
    std::deque<QUuid> ids;
    std::vector<bool> pinned;
    QStringList notes;
    std::deque<SharedSourceContext> sources;
    std::vector<int> selection;
    int reloads = 0;
    std::vector<std::vector<int>> restored;
};

} // namespace

// The history search on a host of its own, without the view model.
class tst_HistorySearchAlone : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Narrowing a query keeps the selection of the moment the search began; it comes back once.
    void theSelectionBeforeTheSearchComesBackOnce()
    {
        WorkflowFixture f;
        FakeHost host({ "apple", "banana", "apricot" });
        HistorySearch search(host);
        host.selection = { 1 };
        search.apply(QStringLiteral("ap"));
        QCOMPARE(host.selection, std::vector<int> { 2 });
        search.apply(QStringLiteral("apr"));
        search.apply(QStringLiteral("zz"));
        QVERIFY(host.selection.empty());
        QCOMPARE(host.reloads, 1);
        search.apply(QString());
        search.apply(QString());
        QCOMPARE(host.restored, std::vector<std::vector<int>> { { 1 } });
    }

    // Hits are numbered from the best one; entries the search left out have no number.
    void hitsAreNumberedAndPaged()
    {
        WorkflowFixture f;
        FakeHost host({ "apple", "banana", "apricot" });
        HistorySearch search(host);
        QCOMPARE(search.displayNumber(0), std::optional(3));
        search.apply(QStringLiteral("ap"));
        QCOMPARE(search.visibleCount(), 2);
        QCOMPARE(search.displayNumber(2), std::optional(1));
        QCOMPARE(search.displayNumber(0), std::optional(2));
        QCOMPARE(search.displayNumber(1), std::optional<int>());
        QCOMPARE(search.currentPageIndices(), (std::vector<int> { 0, 2 }));
    }
};

QTEST_GUILESS_MAIN(tst_HistorySearchAlone)
#include "tst_HistorySearchAlone.moc"
