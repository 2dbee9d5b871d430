/*
 * Checks the row container behind the history against simple models. The main test applies 800
 * pseudo-random changes and after each one compares the lookup by equal item with a linear scan,
 * and the pin of each row with a hash kept by row id. It runs twice, with the real key function
 * and with a constant one, so lookups must also hold when keys say nothing. A second, short test
 * follows two rows through a move and a removal to see that their columns stay in step.
 */
#include "History/HistoryRows.h"

#include "Model/ClipboardImage.h"
#include "TemporaryXdg.h"

#include <QHash>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

namespace {

// A constant key puts every item in one group, so a right answer can come only from comparing the
// items themselves.
size_t everyItemCollides(const ClipboardItem&) { return 7; }
size_t realKey(const ClipboardItem& item) { return item.canonicalTextHash(); }

// Just nine items, so a run of 800 steps meets many equal rows, and lookups often have several
// indices to return.
const std::vector<ClipboardItem>& candidates()
{
    static const std::vector<ClipboardItem> items = [] {
        std::vector<ClipboardItem> all;
        for (const char* text : { "a", "b", "c", "d", "e" })
            all.emplace_back(QString::fromLatin1(text));
        // The same word with a composed and a decomposed accent: different code units, canonically
        // equivalent text. The scan takes its verdict from operator==, so the index must agree
        // with that, whatever the key says.
        all.emplace_back(QStringLiteral("caf\u00e9"));
        all.emplace_back(QStringLiteral("cafe\u0301"));
        // Both images are 4 by 3 and differ only in colour, so size cannot tell them apart.
        QImage red(4, 3, QImage::Format_ARGB32);
        red.fill(Qt::red);
        all.emplace_back(ClipboardImage::create(red));
        QImage blue(4, 3, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        all.emplace_back(ClipboardImage::create(blue));
        return all;
    }();
    return items;
}

// Gives the indices in ascending order; the test compares whole vectors, so the index must answer
// in that order too.
std::vector<int> scanForEqual(const HistoryRows& rows, const ClipboardItem& item)
{
    std::vector<int> equal;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows.items()[i] == item)
            equal.push_back(int(i));
    }
    return equal;
}

} // namespace

class tst_HistoryRows : public QObject {
    Q_OBJECT

    TemporaryXdg m_xdg; // the image cache's folder is fixed by the first image

private Q_SLOTS:
    // Every kind of change, in a long mixed sequence; after each, the index answers as a scan
    // of all rows would, also when every item shares one key, and each row keeps its pin.
    void indexAgreesWithAFullScan_data()
    {
        QTest::addColumn<bool>("collide");
        QTest::newRow("canonical hash") << false;
        QTest::newRow("every key collides") << true;
    }
    void indexAgreesWithAFullScan()
    {
        QFETCH(bool, collide);
        HistoryRows rows(collide ? &everyItemCollides : &realKey);
        // The fixed seed repeats the same operations on every run, so a failing step can be
        // reproduced. The row ids are random but do not steer the choices.
        QRandomGenerator random(36);
        const auto anyItem = [&] { return candidates()[random.bounded(int(candidates().size()))]; };
        QHash<QUuid, bool> pinnedByID;
        for (int step = 0; step < 800; ++step) {
            const int operation = random.bounded(11);
            // An empty container has no index to draw; the next condition then forces an append,
            // so the 0 is not used.
            const int index = rows.empty() ? 0 : random.bounded(int(rows.size()));
            if (operation < 4 || rows.empty()) {
                const QUuid id = QUuid::createUuid();
                pinnedByID[id] = random.bounded(4) == 0;
                rows.append({ id, {}, pinnedByID[id], {}, nullptr, anyItem() });
            } else if (operation == 10) {
                const bool pinned = random.bounded(2) == 0;
                pinnedByID[rows.ids()[std::size_t(index)]] = pinned;
                rows.setPinned(std::size_t(index), pinned);
            } else if (operation < 6) {
                rows.moveToNewest(std::size_t(index));
            } else if (operation == 6) {
                rows.setItem(std::size_t(index), anyItem());
            } else if (operation == 7) {
                rows.remove({ 0 });
            } else if (operation == 8) {
                // Unsorted, with a duplicate and an index past the end: with 5 rows and index 3
                // the list is 3, 1, 3, 8.
                rows.remove({ index, index / 2, index, int(rows.size()) + 3 });
            } else {
                // Keeps rows 0, 2, 4 and so on, which also stops the container from growing
                // throughout the run: 5 rows become 3.
                std::vector<HistoryRows::Row> kept;
                for (std::size_t i = 0; i < rows.size(); i += 2)
                    kept.push_back(rows.row(i));
                rows.assign(std::move(kept));
            }
            for (const ClipboardItem& item : candidates())
                QCOMPARE(rows.indicesOfEqual(item), scanForEqual(rows, item));
            QCOMPARE(rows.pinnedStates().size(), rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i)
                QCOMPARE(rows.pinnedStates()[i], pinnedByID.value(rows.ids()[i]));
        }
    }

    void rowsMoveTogether()
    {
        HistoryRows rows;
        const QUuid first = QUuid::createUuid();
        rows.append({ first, TimePoint(std::chrono::seconds(1)), true, "one", nullptr, ClipboardItem("a") });
        rows.append({ QUuid::createUuid(), TimePoint(std::chrono::seconds(2)), false, "two", nullptr, ClipboardItem("b") });
        // Newest means last in the order. The move leaves the date at 1 s, so dates need not
        // ascend afterwards.
        rows.moveToNewest(0);
        QCOMPARE(rows.ids().back(), first);
        QCOMPARE(rows.dates().back(), TimePoint(std::chrono::seconds(1)));
        QCOMPARE(rows.pinnedStates(), std::vector<bool>({ false, true }));
        QCOMPARE(rows.notes(), QStringList({ "two", "one" }));
        QCOMPARE(rows.items().back().text(), QStringLiteral("a"));
        QCOMPARE(rows.indexOfID(first), std::optional<int>(1));
        rows.remove({ 1 });
        QCOMPARE(rows.indexOfID(first), std::nullopt);
        QCOMPARE(rows.notes(), QStringList({ "two" }));
    }
};

QTEST_MAIN(tst_HistoryRows)
#include "tst_HistoryRows.moc"
