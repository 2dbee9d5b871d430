/*
 * Answers queries from an index of folded texts that runs parallel to the history. applyFilter
 * brings the index up to date through prepareIndex, build and takePreparedIndex, tests the entries
 * and stores the matches together with a reverse lookup. The same preparation can run ahead of
 * need, with adoptPreparedIndex as its last step. When the same entries merely move or their notes
 * and sources change, refreshIndexIncrementally and then remapFilteredIndices carry index and
 * result over. A generation counter ties prepared indexes and filter results to the state they
 * were made from.
 */
#include "ClipboardHistorySearchController.h"

#include "SearchText.h"

#include "Model/ClipboardImage.h"

#include <QHash>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace {

// A byte substring test: glibc's memmem skips through long texts far faster than a
// character-by-character scan, and on UTF-8 a byte match is always a character match.
bool contains(const QByteArray& text, const QByteArray& query)
{
    return memmem(text.constData(), std::size_t(text.size()), query.constData(), std::size_t(query.size())) != nullptr;
}

// Shared texts compare without reading them.
bool same(const QByteArray& a, const QByteArray& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// A repeated id keeps only its last position, so the table is then smaller than the list;
// remapFilteredIndices relies on that to notice repeats.
QHash<QUuid, int> positionsByID(const std::deque<QUuid>& ids)
{
    QHash<QUuid, int> positions;
    positions.reserve(qsizetype(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i)
        positions.insert(ids[i], int(i));
    return positions;
}

} // namespace

ClipboardHistorySearchController::Groups::Groups(std::size_t capacity)
{
    // Each group gets the full capacity, since a single one may receive every match.
    pinned.reserve(capacity);
    unpinned.reserve(capacity);
    sourceOnly.reserve(capacity);
}

void ClipboardHistorySearchController::Groups::add(Group group, int index)
{
    switch (group) {
    case Group::Pinned:
        pinned.push_back(index);
        break;
    case Group::Unpinned:
        unpinned.push_back(index);
        break;
    case Group::SourceOnly:
        sourceOnly.push_back(index);
        break;
    case Group::None:
        break;
    }
}

ClipboardHistorySearchController::FilterResult ClipboardHistorySearchController::applyFilter(
    const Snapshot& snapshot, bool selectTopHit, const std::optional<std::vector<int>>& candidates)
{
    // The old result goes first, so an empty query leaves an empty list. Candidates from
    // narrowingCandidates survive this, as that method returns a copy of the list.
    clearFilter();
    if (m_appliedQuery.isEmpty())
        return {};
    rebuildIndexIfNeeded(snapshot);
    const QByteArray query = SearchText::folded(m_appliedQuery);
    const int n = snapshot.count();
    const std::vector<SearchIndexEntry>& index = *m_searchIndex;
    Groups groups { std::size_t(n) };
    const auto test = [&](int candidate) {
        // Candidates come from the caller, so positions outside the snapshot or the index are
        // passed over.
        if (candidate < 0 || candidate >= n || candidate >= int(index.size()))
            return;
        groups.add(group(index[std::size_t(candidate)], query, isPinned(snapshot, candidate)), candidate);
    };
    if (candidates) {
        for (int candidate : *candidates)
            test(candidate);
    } else {
        for (int candidate = 0; candidate < n; ++candidate)
            test(candidate);
    }
    storeFilterResults(groups.pinned, groups.unpinned, groups.sourceOnly);
    if (!selectTopHit)
        return {};
    // Without selectTopHit an empty result is not reported as noMatch either; the caller sees it
    // only in the stored list.
    if (m_filteredIndices.empty())
        return { std::nullopt, true };
    return { m_filteredIndices.back(), false };
}

std::optional<std::vector<int>> ClipboardHistorySearchController::narrowingCandidates(const QString& previousQuery,
                                                                                     const QString& newQuery) const
{
    // Compared in the form the index is searched in, so every text holding the new query is sure
    // to hold the previous one (a combining mark typed after a letter composes with it in NFC).
    const QByteArray previous = SearchText::folded(previousQuery);
    // Going from "ab" to "abc" narrows, while "abc" to "ab" does not, because entries dropped
    // earlier could match again. An empty previous query is refused since its list is empty rather
    // than the whole history. A differing generation means the list was made before the index or
    // its inputs last changed.
    if (previous.isEmpty() || !SearchText::folded(newQuery).startsWith(previous) || m_filterGeneration != m_generation)
        return std::nullopt;
    return m_filteredIndices;
}

void ClipboardHistorySearchController::clearFilter()
{
    m_filteredIndices.clear();
    m_filteredPositionByHistoryIndex.clear();
}

bool ClipboardHistorySearchController::refreshIndexIncrementally(const std::deque<ClipboardItem>& previousItems,
                                                                 const std::deque<QUuid>& previousIDs,
                                                                 const Snapshot& snapshot)
{
    // With the content in doubt, the texts kept in the entries cannot be reused. Stale notes and
    // source details are no obstacle, as they are brought up to date below.
    if (m_isContentDirty)
        return false;
    const std::size_t n = previousItems.size();
    if (m_searchIndex->size() != n || previousIDs.size() != n || snapshot.items.size() != n || snapshot.ids.size() != n)
        return false;
    // A later duplicate id replaces an earlier one.
    const QHash<QUuid, int> previousPositions = positionsByID(previousIDs);
    // For each new place, the old position of its entry: ids A, B, C reordered to C, A, B give 2,
    // 0, 1. All refusals happen in this loop or before it, so a false answer leaves the index
    // untouched.
    std::vector<std::size_t> origins(n);
    for (std::size_t j = 0; j < n; ++j) {
        const auto found = previousPositions.constFind(snapshot.ids[j]);
        if (found == previousPositions.cend() || !(previousItems[std::size_t(*found)] == snapshot.items[j]))
            return false;
        origins[j] = std::size_t(*found);
    }
    // Every position carries over: the old entries move to their new places, copied while a
    // repeated id still hands the same entry to a later place, or while a preparation under way
    // reads them.
    const bool isShared = m_searchIndex.use_count() > 1;
    // Whatever a finished preparation read of the entries comes before they move.
    std::atomic_thread_fence(std::memory_order_acquire);
    // How many new places still need each old entry. Origins 0, 0, 1 give the counts 2, 1, 0:
    // place 0 copies entry 0, and place 1, its last user, may move it. A moved entry is not read
    // again.
    std::vector<int> usesLeft(n, 0);
    for (std::size_t origin : origins)
        ++usesLeft[origin];
    std::vector<SearchIndexEntry> index;
    index.reserve(n);
    std::vector<int> changed;
    for (std::size_t j = 0; j < n; ++j) {
        SearchIndexEntry& previous = (*m_searchIndex)[origins[j]];
        const bool isLastUse = --usesLeft[origins[j]] == 0 && !isShared;
        SearchIndexEntry& entry = index.emplace_back(isLastUse ? std::move(previous) : previous);
        entry.id = snapshot.ids[j];
        // Both updates must run for each entry because they also write to it, so they are not
        // joined in one short-circuiting condition.
        const bool noteChanged = updateNote(entry, int(j), snapshot.notes);
        bool secondaryChanged = false;
        if (updateSourceContext(entry, int(j), snapshot.sourceContexts)) {
            // The old text is kept for comparison: a source context can differ while its folded
            // text stays the same, and then no match can have changed.
            const QByteArray before = std::exchange(entry.secondaryText, {});
            makeSecondaryText(entry);
            secondaryChanged = !same(before, entry.secondaryText);
        }
        if (noteChanged || secondaryChanged)
            changed.push_back(int(j));
    }
    // This moves the generation, so preparations under way become stale and the current result no
    // longer allows narrowing until it is remapped or filtered again.
    replaceSearchIndex(std::move(index));
    m_changedByCarryOver = std::move(changed);
    m_isMetadataDirty = false;
    return true;
}

bool ClipboardHistorySearchController::remapFilteredIndices(const std::deque<ClipboardItem>& previousItems,
                                                            const std::deque<QUuid>& previousIDs,
                                                            const Snapshot& snapshot)
{
    const std::size_t n = previousItems.size();
    if (m_appliedQuery.isEmpty() || snapshot.items.size() != n || previousIDs.size() != n || snapshot.ids.size() != n
        || m_searchIndex->size() != n)
        return false;
    // The index must already be in the order of the snapshot: it is read at new positions, while
    // m_filteredIndices still holds old ones until the end of this method.
    const std::vector<SearchIndexEntry>& index = *m_searchIndex;
    const QHash<QUuid, int> positions = positionsByID(snapshot.ids);
    // With a repeated id a match could land twice or be lost: the full filter decides.
    if (std::size_t(positions.size()) != n)
        return false;
    const QByteArray query = SearchText::folded(m_appliedQuery);
    Groups groups(m_filteredIndices.size());
    std::vector<bool> listed(n, false);
    for (int z : m_filteredIndices) {
        if (z < 0 || std::size_t(z) >= n)
            return false;
        const auto found = positions.constFind(previousIDs[std::size_t(z)]);
        if (found == positions.cend())
            return false;
        const int p = *found;
        if (listed[std::size_t(p)] || !(previousItems[std::size_t(z)] == snapshot.items[std::size_t(p)]))
            return false;
        // The group is worked out again, since a changed note, source or pin can move a match to
        // another group or end it.
        const Group matched = group(index[std::size_t(p)], query, isPinned(snapshot, p));
        if (matched == Group::None)
            return false;
        groups.add(matched, p);
        listed[std::size_t(p)] = true;
    }
    // An entry whose note or source details the change brought may match now; only the full
    // filter would list it.
    for (int j : m_changedByCarryOver) {
        // Only whether the entry matches counts here, not its group, so the pin state is passed as
        // false.
        if (!listed[std::size_t(j)] && group(index[std::size_t(j)], query, false) != Group::None)
            return false;
    }
    // The matches were visited in their old order. Old indices 0 and 1 now at 2 and 0 arrive as 2,
    // 0 and are sorted to 0, 2, the order a full filter gives.
    std::sort(groups.pinned.begin(), groups.pinned.end());
    std::sort(groups.unpinned.begin(), groups.unpinned.end());
    std::sort(groups.sourceOnly.begin(), groups.sourceOnly.end());
    storeFilterResults(groups.pinned, groups.unpinned, groups.sourceOnly);
    return true;
}

std::optional<QUuid> ClipboardHistorySearchController::beginActiveRefresh()
{
    if (m_appliedQuery.isEmpty())
        return std::nullopt;
    m_pendingActiveRefreshID = QUuid::createUuid();
    return m_pendingActiveRefreshID;
}

bool ClipboardHistorySearchController::isActiveRefreshCurrent(const QUuid& token) const
{
    // A refresh scheduled before the token was replaced, or before the query was emptied, fails
    // this test and should do nothing.
    return m_pendingActiveRefreshID == token && !m_appliedQuery.isEmpty();
}

void ClipboardHistorySearchController::endActiveRefresh(const QUuid& token)
{
    // A refresh that ends late with an old token leaves the token of its successor in place.
    if (m_pendingActiveRefreshID == token)
        m_pendingActiveRefreshID.reset();
}

std::optional<int> ClipboardHistorySearchController::lastVisibleIndex(int count) const
{
    if (m_appliedQuery.isEmpty())
        return count > 0 ? std::optional(count - 1) : std::nullopt;
    return m_filteredIndices.empty() ? std::nullopt : std::optional(m_filteredIndices.back());
}

std::optional<int> ClipboardHistorySearchController::position(int ofHistoryIndex, int count) const
{
    if (m_appliedQuery.isEmpty())
        return ofHistoryIndex >= 0 && ofHistoryIndex < count ? std::optional(ofHistoryIndex) : std::nullopt;
    // The lookup reaches only as far as the highest match: with matches 1 and 4 it has five
    // elements, so index 7 lies beyond it and is simply not listed.
    if (ofHistoryIndex < 0 || std::size_t(ofHistoryIndex) >= m_filteredPositionByHistoryIndex.size())
        return std::nullopt;
    const int found = m_filteredPositionByHistoryIndex[std::size_t(ofHistoryIndex)];
    return found >= 0 ? std::optional(found) : std::nullopt;
}

std::optional<int> ClipboardHistorySearchController::historyIndex(int atPosition, int count) const
{
    if (m_appliedQuery.isEmpty())
        return atPosition >= 0 && atPosition < count ? std::optional(atPosition) : std::nullopt;
    if (atPosition < 0 || std::size_t(atPosition) >= m_filteredIndices.size())
        return std::nullopt;
    return m_filteredIndices[std::size_t(atPosition)];
}

std::vector<int> ClipboardHistorySearchController::visibleHistoryIndices(int from, int to) const
{
    from = std::max(from, 0);
    if (m_appliedQuery.isEmpty()) {
        // Without a query a position is the history index itself, so 2 to 5 gives 2, 3, 4. The
        // history's size is not known here: the caller must keep `to` within it.
        std::vector<int> indices(std::size_t(std::max(to - from, 0)));
        std::iota(indices.begin(), indices.end(), from);
        return indices;
    }
    // Positions beyond the result give nothing rather than reading past it.
    to = std::min(to, int(m_filteredIndices.size()));
    if (from >= to)
        return {};
    return std::vector<int>(m_filteredIndices.begin() + from, m_filteredIndices.begin() + to);
}

void ClipboardHistorySearchController::storeFilterResults(const std::vector<int>& pinned,
                                                          const std::vector<int>& unpinned,
                                                          const std::vector<int>& sourceOnly)
{
    m_filteredIndices.clear();
    // The order of these three insertions is the ranking, weakest first. With source-only {1},
    // unpinned {0, 4} and pinned {2} the list is 1, 0, 4, 2 and the top hit is 2.
    m_filteredIndices.insert(m_filteredIndices.end(), sourceOnly.begin(), sourceOnly.end());
    m_filteredIndices.insert(m_filteredIndices.end(), unpinned.begin(), unpinned.end());
    m_filteredIndices.insert(m_filteredIndices.end(), pinned.begin(), pinned.end());
    m_filteredPositionByHistoryIndex.clear();
    // Stamped for an empty result too, so that narrowing it yields no candidates instead of a full
    // search.
    m_filterGeneration = m_generation;
    if (m_filteredIndices.empty())
        return;
    const int highest = *std::max_element(m_filteredIndices.begin(), m_filteredIndices.end());
    // For the list 1, 0, 4, 2 the lookup becomes 1, 0, 3, -1, 2: history index 2 sits at position
    // 3, and index 3 is not listed.
    m_filteredPositionByHistoryIndex.resize(std::size_t(highest) + 1, -1);
    for (std::size_t p = 0; p < m_filteredIndices.size(); ++p)
        m_filteredPositionByHistoryIndex[std::size_t(m_filteredIndices[p])] = int(p);
}

void ClipboardHistorySearchController::setContentDirty(bool dirty)
{
    m_isContentDirty = dirty;
    // Marking again while already dirty still moves the generation, because a preparation started
    // in between has copied inputs that are now out of date. Clearing the mark does not move it.
    if (dirty)
        ++m_generation;
}

void ClipboardHistorySearchController::setMetadataDirty(bool dirty)
{
    m_isMetadataDirty = dirty;
    if (dirty)
        ++m_generation;
}

void ClipboardHistorySearchController::stageEntries(PreparedIndex& prepared)
{
    const std::size_t n = prepared.items.size();
    // The entries being replaced, by record id: a record whose inputs did not change keeps its texts.
    QHash<QUuid, const SearchIndexEntry*> previousByID;
    // Without one id per item nothing can be matched to the old index, and all entries are made
    // from nothing.
    const bool hasIDs = prepared.ids.size() == n;
    if (hasIDs) {
        previousByID.reserve(qsizetype(prepared.previous->size()));
        for (const SearchIndexEntry& entry : *prepared.previous)
            previousByID.insert(entry.id, &entry);
    }
    // The first entry of each source context, and whether its secondary text is still to be made.
    struct SourceOwner {
        std::size_t index;
        bool isPending;
    };
    std::unordered_map<const ClipboardSourceContext*, SourceOwner> sourceOwners;
    // Sized once before the loop, so references to entries stay valid while later ones are filled
    // in.
    prepared.entries.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        SearchIndexEntry& entry = prepared.entries[i];
        if (const SearchIndexEntry* reused = hasIDs ? previousByID.value(prepared.ids[i]) : nullptr)
            entry = *reused;
        if (hasIDs)
            entry.id = prepared.ids[i];
        const ClipboardItem& item = prepared.items[i];
        const QByteArray& text = item.textUtf8();
        PendingEntry pending;
        pending.index = i;
        // A new entry has a null text, which counts as the same as an empty one: an empty text
        // needs no content made. The entry's old image flag is tested as well, for a record that
        // was an image and is now text.
        if (item.isImage() || entry.isImage || !same(entry.text, text)) {
            pending.content = true;
            entry.isImage = item.isImage();
            entry.text = text;
            entry.foldedContent.clear();
        }
        updateNote(entry, int(i), prepared.notes);
        bool remake = updateSourceContext(entry, int(i), prepared.sourceContexts);
        // Entries of one source share its text.
        if (entry.sourceContext) {
            // Sources are told apart by address. If entries 2, 5 and 7 share a context whose text
            // must be made, 2 makes it and 5 and 7 note 2 as their origin. If 2 carried its text
            // over, the others take it at once.
            const auto [owner, isFirst] = sourceOwners.try_emplace(entry.sourceContext.get(), SourceOwner { i, remake });
            if (!isFirst && owner->second.isPending)
                pending.secondaryTextOf = owner->second.index;
            else if (!isFirst)
                entry.secondaryText = prepared.entries[owner->second.index].secondaryText;
            remake = remake && isFirst;
        }
        if (remake) {
            pending.secondaryText = true;
            entry.secondaryText.clear();
        }
        // An entry whose texts all carried over is complete and is not queued.
        if (pending.content || pending.secondaryText || pending.secondaryTextOf)
            prepared.pending.push_back(pending);
    }
    // Released only now, as previousByID points into it. Once no preparation holds the old index,
    // refreshIndexIncrementally can move its entries instead of copying them.
    prepared.previous.reset();
}

void ClipboardHistorySearchController::rebuildIndexIfNeeded(const Snapshot& snapshot)
{
    if (const auto prepared = prepareIndex(snapshot)) {
        build(*prepared);
        takePreparedIndex(*prepared);
    }
}

void ClipboardHistorySearchController::replaceSearchIndex(std::vector<SearchIndexEntry>&& entries)
{
    // A new vector replaces the old one instead of being written into it, because preparations
    // under way may still be reading the old entries.
    m_searchIndex = std::make_shared<std::vector<SearchIndexEntry>>(std::move(entries));
    ++m_generation;
}

void ClipboardHistorySearchController::takePreparedIndex(PreparedIndex& prepared)
{
    replaceSearchIndex(std::move(prepared.entries));
    // These positions belong to an earlier carry-over and mean nothing in the new index.
    m_changedByCarryOver.clear();
    m_isContentDirty = false;
    m_isMetadataDirty = false;
}

bool ClipboardHistorySearchController::isIndexCurrent(const Snapshot& snapshot) const
{
    // The size test catches entries added or removed without a dirty mark. A change that keeps the
    // count is noticed only through the marks.
    return !m_isContentDirty && !m_isMetadataDirty && m_searchIndex->size() == snapshot.items.size();
}

std::shared_ptr<ClipboardHistorySearchController::PreparedIndex>
ClipboardHistorySearchController::prepareIndex(const Snapshot& snapshot) const
{
    if (isIndexCurrent(snapshot))
        return nullptr;
    auto prepared = std::make_shared<PreparedIndex>();
    // Taken together with the copies below, so that any later change to the index or its inputs
    // shows as a difference.
    prepared->generation = m_generation;
    prepared->items = snapshot.items;
    prepared->ids = snapshot.ids;
    prepared->notes = snapshot.notes;
    prepared->sourceContexts = snapshot.sourceContexts;
    prepared->previous = m_searchIndex;
    prepared->imageTexts.resize(snapshot.items.size());
    for (std::size_t i = 0; i < snapshot.items.size(); ++i) {
        if (snapshot.items[i].isImage())
            prepared->imageTexts[i] = snapshot.items[i].image()->searchableText();
    }
    return prepared;
}

void ClipboardHistorySearchController::build(PreparedIndex& prepared)
{
    stageEntries(prepared);
    // The entries are independent: they are made on the thread pool, with this thread taking part,
    // and all of them are done before the call returns.
    const auto make = [&prepared](const PendingEntry& pending) {
        // Each index is queued at most once and a task writes only to its own entry, so the tasks
        // need no lock.
        SearchIndexEntry& entry = prepared.entries[pending.index];
        if (pending.content)
            makeContent(entry, prepared.imageTexts[pending.index]);
        if (pending.secondaryText)
            makeSecondaryText(entry);
    };
    // While the application closes, Qt makes no thread pool any more: a build under way at quit
    // finishes on this thread.
    if (QThreadPool* pool = QThreadPool::globalInstance())
        QtConcurrent::blockingMap(pool, prepared.pending, make);
    else
        std::for_each(prepared.pending.begin(), prepared.pending.end(), make);
    // Shared texts are copied only after the parallel part, since the entry they come from may
    // have been made on another thread.
    for (const PendingEntry& pending : prepared.pending) {
        if (pending.secondaryTextOf)
            prepared.entries[pending.index].secondaryText = prepared.entries[*pending.secondaryTextOf].secondaryText;
    }
    prepared.pending = {};
    prepared.built = true;
}

bool ClipboardHistorySearchController::isPreparedIndexCurrent(const PreparedIndex& prepared) const
{
    return prepared.generation == m_generation;
}

bool ClipboardHistorySearchController::adoptPreparedIndex(PreparedIndex& prepared)
{
    // Making the index any other way moves the generation too.
    if (!prepared.built || !isPreparedIndexCurrent(prepared))
        return false;
    // The entries are moved out of `prepared`. The generation moves with them, so a second call
    // for the same index answers false.
    takePreparedIndex(prepared);
    return true;
}

void ClipboardHistorySearchController::makeContent(SearchIndexEntry& entry, const QString& imageText)
{
    // Rich flavours are never searched.
    entry.foldedContent = entry.isImage ? SearchText::folded(imageText) : SearchText::foldedUnlessAsciiLowerCase(entry.text);
}

void ClipboardHistorySearchController::makeSecondaryText(SearchIndexEntry& entry)
{
    entry.secondaryText = entry.sourceContext ? SearchText::folded(entry.sourceContext->searchableText()) : QByteArray();
}

bool ClipboardHistorySearchController::updateNote(SearchIndexEntry& entry, int index, const QStringList& notes)
{
    // A list of notes shorter than the history means no note for the remaining entries.
    const QString note = index < notes.size() ? notes[index] : QString();
    if (note.isEmpty() && entry.note.isEmpty())
        return false;
    QByteArray folded = SearchText::folded(note);
    // Notes are compared in folded form, so an edit that only changes letter case is no change to
    // the search.
    if (same(folded, entry.note))
        return false;
    entry.note = std::move(folded);
    return true;
}

bool ClipboardHistorySearchController::updateSourceContext(
    SearchIndexEntry& entry, int index, const std::deque<SharedSourceContext>& sourceContexts)
{
    const SharedSourceContext sourceContext
        = std::size_t(index) < sourceContexts.size() ? sourceContexts[std::size_t(index)] : nullptr;
    const bool unchanged = sourceContext == entry.sourceContext
        || (sourceContext && entry.sourceContext && *sourceContext == *entry.sourceContext);
    // The pointer is taken over even when the contents are equal: the entry then shares the
    // history's present object, and stageEntries can group entries by its address.
    entry.sourceContext = sourceContext;
    return !unchanged;
}

// The entry's content, followed by a line break and its note when it has one.
bool ClipboardHistorySearchController::primaryContains(const SearchIndexEntry& entry, const QByteArray& query)
{
    const bool byBytes = entry.foldedContent.isNull();
    if (byBytes ? SearchText::containsIgnoringAsciiCase(entry.text, query) : contains(entry.foldedContent, query))
        return true;
    if (entry.note.isEmpty())
        return false;
    if (contains(entry.note, query))
        return true;
    // A match across the line break.
    const QByteArrayView view(query);
    // Each line break in the query is tried as the one between content and note. For the query
    // "a\nb" the content must end with "a" and the note begin with "b"; breaks within the content
    // or the note alone were covered above.
    for (qsizetype at = view.indexOf('\n'); at >= 0; at = view.indexOf('\n', at + 1)) {
        const QByteArrayView head = view.first(at);
        const bool headMatches = byBytes ? SearchText::endsWithIgnoringAsciiCase(entry.text, head)
                                         : entry.foldedContent.endsWith(head);
        if (headMatches && entry.note.startsWith(view.sliced(at + 1)))
            return true;
    }
    return false;
}

ClipboardHistorySearchController::Group ClipboardHistorySearchController::group(const SearchIndexEntry& entry,
                                                                                 const QByteArray& query, bool isPinned)
{
    // The content and note are tested first, so an entry that also matches in its source details
    // ranks by its content. A match in the source alone ignores the pin.
    if (primaryContains(entry, query))
        return isPinned ? Group::Pinned : Group::Unpinned;
    if (contains(entry.secondaryText, query))
        return Group::SourceOnly;
    return Group::None;
}

bool ClipboardHistorySearchController::isPinned(const Snapshot& snapshot, int index)
{
    // An entry without a flag counts as unpinned.
    return std::size_t(index) < snapshot.pinned.size() && snapshot.pinned[std::size_t(index)];
}
