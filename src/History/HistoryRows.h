#pragma once

#include "Model/ClipboardItem.h"
#include "Model/ClipboardSourceContext.h"
#include "Platform/Clock.h"

#include <QStringList>
#include <QUuid>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

// The clipboard history's entries as parallel arrays, oldest first, with an index of the rows by
// their item's hash so that finding an entry equal to a copy does not look at every entry. Every
// change of the rows goes through this class, which keeps the index in step. The arrays are deques:
// a capture into a full history drops the oldest row, and that must not move all the others.
//
// Each row carries a serial that grows along the arrays (a row moved to the newest end gets a new
// one), so the index names rows by serial and a row's position is a binary search away: removing
// the oldest row leaves the index as it is.
class HistoryRows {
public:
    struct Row {
        QUuid id;
        TimePoint date;
        bool isPinned = false;
        QString note;
        SharedSourceContext sourceContext;
        ClipboardItem item;
    };
    // Equal items must have equal keys; different items may share one.
    using Key = size_t (*)(const ClipboardItem& item);

    // Image entries all share the key 0 and are told apart by their image equality.
    explicit HistoryRows(Key key = &canonicalKey);

    const std::deque<ClipboardItem>& items() const { return m_items; }
    const std::deque<TimePoint>& dates() const { return m_dates; }
    const std::vector<bool>& pinnedStates() const { return m_pinnedStates; }
    const QStringList& notes() const { return m_notes; }
    const std::deque<SharedSourceContext>& sourceContexts() const { return m_sourceContexts; }
    const std::deque<QUuid>& ids() const { return m_ids; }
    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }

    // Replaces every row.
    void assign(std::vector<Row> rows);
    void append(Row row);
    // Indices out of range are ignored.
    void remove(const std::vector<int>& indices);
    void moveToNewest(std::size_t index);

    void setItem(std::size_t index, const ClipboardItem& item);
    void setDate(std::size_t index, TimePoint date) { m_dates[index] = date; }
    void setPinned(std::size_t index, bool pinned);
    void setNote(std::size_t index, const QString& note) { m_notes[qsizetype(index)] = note; }
    void setSourceContext(std::size_t index, const SharedSourceContext& context) { m_sourceContexts[index] = context; }

    // The rows whose item equals `item` (ClipboardItem's equality), oldest first.
    std::vector<int> indicesOfEqual(const ClipboardItem& item) const;
    std::optional<int> indexOfEqual(const ClipboardItem& item) const;
    std::optional<int> indexOfID(const QUuid& id) const;

private:
    static size_t canonicalKey(const ClipboardItem& item);
    using SerialsByKey = std::unordered_multimap<size_t, quint64>;

    std::optional<std::size_t> indexOfSerial(quint64 serial) const;
    // The index's entry for row `index`; every row has one.
    SerialsByKey::iterator indexEntry(std::size_t index);
    void unindex(std::size_t index);
    void layOutPinnedStates();

    Key m_key;
    std::deque<ClipboardItem> m_items;
    std::deque<TimePoint> m_dates;
    std::vector<bool> m_pinnedStates;
    QStringList m_notes;
    std::deque<SharedSourceContext> m_sourceContexts;
    std::deque<QUuid> m_ids;
    std::deque<quint64> m_serials;
    quint64 m_nextSerial = 0;
    SerialsByKey m_serialsByKey;
    // The serials of the pinned rows, ascending. Pinned rows are few: after a removal the pinned
    // states are laid out anew a word at a time instead of shifted a bit at a time.
    std::vector<quint64> m_pinnedSerials;
};
