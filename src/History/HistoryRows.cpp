/*
 * Stores history rows in parallel containers and finds the rows that hold a given item. A lookup
 * hashes the item, takes the serials filed under that key, turns each into a position by binary
 * search in m_serials and then compares the items themselves. That search needs m_serials to
 * ascend, so a row enters at the end with the next serial and a moved row takes a fresh one.
 * remove and setItem drop a row's index entry first, while the old item and serial are still there
 * to find it by.
 */
#include "HistoryRows.h"

#include <algorithm>

namespace {

// Grows by half rather than doubling.
template<typename Container>
void makeRoomForOne(Container& values)
{
    // The + 1 lets an empty container grow: capacity 0 asks for 1, 10 asks for 16.
    if (std::size_t(values.size()) == std::size_t(values.capacity()))
        values.reserve(values.size() + values.size() / 2 + 1);
}

template<typename Container>
void moveToEnd(Container& values, std::size_t index)
{
    // The spelled-out type matters for std::vector<bool>: auto would hold a proxy to a bit that
    // the erase then shifts.
    typename Container::value_type value = std::move(values[index]);
    values.erase(values.begin() + qsizetype(index));
    values.push_back(std::move(value));
}

// Runs of consecutive indices, as [first, last), newest first.
std::vector<std::pair<std::size_t, std::size_t>> runsOf(const std::vector<std::size_t>& sorted)
{
    // Needs ascending indices without duplicates: 0, 1, 2, 5 gives [0, 3) and [5, 6), handed back
    // as [5, 6), [0, 3).
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t index : sorted) {
        if (!runs.empty() && runs.back().second == index)
            runs.back().second = index + 1;
        else
            runs.emplace_back(index, index + 1);
    }
    // Erasing from the newest end leaves the positions of the runs still to come unchanged.
    std::reverse(runs.begin(), runs.end());
    return runs;
}

// One erase per run: the trim of the oldest rows moves the others once.
template<typename Container>
void eraseRuns(Container& values, const std::vector<std::pair<std::size_t, std::size_t>>& runs)
{
    for (const auto& [first, last] : runs)
        values.erase(values.begin() + qsizetype(first), values.begin() + qsizetype(last));
}

} // namespace

HistoryRows::HistoryRows(Key key)
    : m_key(key)
{
}

size_t HistoryRows::canonicalKey(const ClipboardItem& item) { return item.canonicalTextHash(); }

void HistoryRows::assign(std::vector<Row> rows)
{
    // Fresh arrays, so that nothing is left of a larger history's capacity. The arrays that are not
    // deques hold room for one row more: a capture into a full history appends its row before the
    // oldest goes.
    HistoryRows fresh(m_key);
    fresh.m_nextSerial = m_nextSerial;
    const std::size_t room = rows.size() + 1;
    fresh.m_pinnedStates.reserve(room);
    fresh.m_notes.reserve(qsizetype(room));
    fresh.m_serialsByKey.reserve(room);
    for (Row& row : rows)
        fresh.append(std::move(row));
    *this = std::move(fresh);
}

void HistoryRows::append(Row row)
{
    makeRoomForOne(m_pinnedStates);
    makeRoomForOne(m_notes);
    const quint64 serial = m_nextSerial++;
    // The key is computed here because the item is moved out of the row further down.
    m_serialsByKey.emplace(m_key(row.item), serial);
    m_serials.push_back(serial);
    if (row.isPinned)
        m_pinnedSerials.push_back(serial);
    m_ids.push_back(row.id);
    m_dates.push_back(row.date);
    m_pinnedStates.push_back(row.isPinned);
    m_notes.push_back(std::move(row.note));
    m_sourceContexts.push_back(std::move(row.sourceContext));
    m_items.push_back(std::move(row.item));
}

void HistoryRows::remove(const std::vector<int>& indices)
{
    std::vector<std::size_t> sorted;
    sorted.reserve(indices.size());
    for (int index : indices) {
        if (index >= 0 && std::size_t(index) < size())
            sorted.push_back(std::size_t(index));
    }
    std::sort(sorted.begin(), sorted.end());
    // A repeated index would look for an index entry already gone and erase a neighbouring row as
    // well.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Runs before any erase, since it reads items, serials and pinned states at their old
    // positions.
    for (std::size_t index : sorted) {
        unindex(index);
        if (m_pinnedStates[index])
            std::erase(m_pinnedSerials, m_serials[index]);
    }
    const auto runs = runsOf(sorted);
    eraseRuns(m_items, runs);
    eraseRuns(m_dates, runs);
    eraseRuns(m_notes, runs);
    eraseRuns(m_sourceContexts, runs);
    eraseRuns(m_ids, runs);
    eraseRuns(m_serials, runs);
    layOutPinnedStates();
}

void HistoryRows::layOutPinnedStates()
{
    m_pinnedStates.assign(size(), false);
    // The unchecked dereference relies on the loop in remove having dropped the serials of removed
    // rows.
    for (quint64 serial : m_pinnedSerials)
        m_pinnedStates[*indexOfSerial(serial)] = true;
}

void HistoryRows::moveToNewest(std::size_t index)
{
    const auto found = indexEntry(index);
    // The item keeps its key, so the entry stays where it is and only its serial changes.
    // m_serials still holds the old one, which the pinned list is searched for next.
    found->second = m_nextSerial++;
    if (m_pinnedStates[index]) {
        std::erase(m_pinnedSerials, m_serials[index]);
        m_pinnedSerials.push_back(found->second);
    }
    moveToEnd(m_items, index);
    moveToEnd(m_dates, index);
    moveToEnd(m_pinnedStates, index);
    m_notes.move(qsizetype(index), m_notes.size() - 1);
    moveToEnd(m_sourceContexts, index);
    moveToEnd(m_ids, index);
    moveToEnd(m_serials, index);
    // With serials 3, 4, 7 and 8 next, moving row 0 gives 4, 7, 3 and then 4, 7, 8.
    m_serials.back() = found->second;
}

void HistoryRows::setItem(std::size_t index, const ClipboardItem& item)
{
    unindex(index);
    m_items[index] = item;
    m_serialsByKey.emplace(m_key(item), m_serials[index]);
}

void HistoryRows::setPinned(std::size_t index, bool pinned)
{
    if (m_pinnedStates[index] == pinned)
        return;
    m_pinnedStates[index] = pinned;
    const quint64 serial = m_serials[index];
    // Inserted in order: pinning serial 5 among 2 and 9 gives 2, 5, 9.
    if (pinned)
        m_pinnedSerials.insert(std::lower_bound(m_pinnedSerials.begin(), m_pinnedSerials.end(), serial), serial);
    else
        std::erase(m_pinnedSerials, serial);
}

HistoryRows::SerialsByKey::iterator HistoryRows::indexEntry(std::size_t index)
{
    const auto range = m_serialsByKey.equal_range(m_key(m_items[index]));
    const auto found = std::find_if(range.first, range.second, [&](const auto& entry) { return entry.second == m_serials[index]; });
    Q_ASSERT(found != range.second);
    // range.second may point at another key's entry, so a miss is turned into end(), which unindex
    // tests for.
    return found != range.second ? found : m_serialsByKey.end();
}

void HistoryRows::unindex(std::size_t index)
{
    if (const auto found = indexEntry(index); found != m_serialsByKey.end())
        m_serialsByKey.erase(found);
}

std::optional<std::size_t> HistoryRows::indexOfSerial(quint64 serial) const
{
    // Removals leave gaps: in 4, 7, 8 serial 7 is at 1, while 5 lands on 7 and gives none.
    const auto found = std::lower_bound(m_serials.begin(), m_serials.end(), serial);
    if (found == m_serials.end() || *found != serial)
        return std::nullopt;
    return std::size_t(found - m_serials.begin());
}

std::vector<int> HistoryRows::indicesOfEqual(const ClipboardItem& item) const
{
    Q_ASSERT(m_serialsByKey.size() == size());
    std::vector<int> equal;
    const auto range = m_serialsByKey.equal_range(m_key(item));
    for (auto entry = range.first; entry != range.second; ++entry) {
        const auto index = indexOfSerial(entry->second);
        Q_ASSERT(index);
        if (index && m_items[*index] == item)
            equal.push_back(int(*index));
    }
    // The hash index yields equal keys in no order of position.
    std::sort(equal.begin(), equal.end());
    return equal;
}

std::optional<int> HistoryRows::indexOfEqual(const ClipboardItem& item) const
{
    const std::vector<int> equal = indicesOfEqual(item);
    return equal.empty() ? std::nullopt : std::optional(equal.front());
}

std::optional<int> HistoryRows::indexOfID(const QUuid& id) const
{
    // Searched from the newest end, where the rows just added or moved are.
    const auto found = std::find(m_ids.rbegin(), m_ids.rend(), id);
    if (found == m_ids.rend())
        return std::nullopt;
    return int(m_ids.rend() - found) - 1;
}
