// ContentViewModel: a newly grabbed text, the history mirror, and deleting, starring and clearing entries.

#include "ContentViewModel.h"

#include "History/ClipboardManager.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QPointer>
#include <algorithm>
#include <utility>

namespace {

// The first index in `history` of an entry equal to each of `entries`; none for an entry not in it.
// Equality compares canonical hashes first, so no text in the history needs its canonical form.
std::vector<OptionalIndex> firstIndicesOf(const ClipboardItems& entries, const HistoryItems& history)
{
    // The result has one slot for each entry, in the order given, so the caller keeps the
    // selection order. Equal entries all get the index of the first match.
    std::vector<OptionalIndex> indices;
    for (const ClipboardItem& entry : entries) {
        const auto found = std::find(history.begin(), history.end(), entry);
        indices.push_back(found == history.end() ? std::nullopt : OptionalIndex(int(found - history.begin())));
    }
    return indices;
}

} // namespace

// Copies each array of a long history once: a copy touches every entry's shared payload.
void ContentViewModel::refreshHistorySnapshots(bool remapSelection)
{
    // The snapshot's observer may select a search hit by the new indices; only the selection made
    // on the old indices is remapped, and a selection made since wins.
    const SelectionState selectionBefore { m_selectedClipboardIndicesInOrder, m_clipboardSelectionMutationID };
    // The old IDs are parked before the mirror is overwritten, because
    // clipboardHistorySnapshotDidChange hands them to the search together with the old history.
    m_pendingOldClipboardHistoryIDSnapshot = std::move(m_clipboardHistoryIDSnapshot);
    m_clipboardHistoryIDSnapshot = m_clipboardManager.modelIDs();
    setClipboardHistoryDateSnapshot(m_clipboardManager.historyDates());
    setClipboardHistoryPinnedSnapshot(m_clipboardManager.historyPinnedStates());
    setClipboardHistoryNoteSnapshot(m_clipboardManager.historyNotes());
    setClipboardHistorySourceContextSnapshot(m_clipboardManager.historySourceContexts());
    // The snapshot's observer consumes the old IDs.
    const std::optional<HistoryIDs> editedIDs = m_sideEditors.noteDraftIndex() || m_sideEditors.clipboardEditorIndex()
        ? m_pendingOldClipboardHistoryIDSnapshot : std::nullopt;
    // The history itself is replaced last, after its IDs, dates, pins, notes and source contexts,
    // so code that reacts to the new history finds the other mirrors already at the same indices.
    const std::optional<HistoryItems> oldHistory = replaceClipboardHistorySnapshot(m_clipboardManager.history());
    // The history may have become shorter, so a page past the new end is pulled back.
    m_historySearch.setPage(m_historySearch.clampedPage(m_historySearch.visibleCount()));
    if (oldHistory)
        remapSelectionAfterHistoryChange(m_clipboardHistorySnapshot, *oldHistory, remapSelection, selectionBefore);
    if (editedIDs)
        remapSideEditorsAfterHistoryChange(*editedIDs);
}

// Looks up each edited entry by its ID, so an open editor stays with its entry when rows move. If
// the entry with ID B sat at 1 and a new row goes in ahead of it, B is found at 2; if B is gone,
// the editor is told so with an empty index.
void ContentViewModel::remapSideEditorsAfterHistoryChange(const HistoryIDs& oldIDs)
{
    const HistoryIDs& ids = m_clipboardHistoryIDSnapshot;
    const auto follow = [&](int index) -> OptionalIndex {
        // An index that the old IDs don't cover can't be traced, so it is passed back unchanged
        // and not reported as gone.
        if (index < 0 || index >= int(oldIDs.size()))
            return index;
        const auto found = std::find(ids.begin(), ids.end(), oldIDs[std::size_t(index)]);
        return found == ids.end() ? std::nullopt : OptionalIndex(int(found - ids.begin()));
    };
    m_sideEditors.followEntries(follow);
}

// The parked IDs are taken out and reset here, so they serve one replacement only; if none were
// parked, the search gets an empty list.
void ContentViewModel::clipboardHistorySnapshotDidChange(const HistoryItems& previous)
{
    const HistoryIDs previousIDs = m_pendingOldClipboardHistoryIDSnapshot.value_or(HistoryIDs());
    m_pendingOldClipboardHistoryIDSnapshot.reset();
    m_clipboardDisplayCache.clear();
    m_historySearch.historyReplaced(previous, previousIDs);
}

void ContentViewModel::remapSelectionAfterHistoryChange(const HistoryItems& newHistory,
                                                        const HistoryItems& oldHistory, bool remapSelection,
                                                        const SelectionState& selection)
{
    // This check comes before the early return because entries can drop out of the history even
    // when the caller wants no remapping.
    if (historyWasTrimmedAtCapacity(oldHistory, newHistory))
        m_requests.reconcilePersistedSelectionsWithHistory();
    if (!remapSelection || selection.indices.empty())
        return;
    // The old indices are turned into entries first, then looked up in the new history. With one
    // row added at the front, a selection of {2, 0} becomes {3, 1}, in the same order; entries no
    // longer present are left out.
    ClipboardItems selectedEntries;
    for (int index : selection.indices) {
        if (index >= 0 && index < int(oldHistory.size()))
            selectedEntries.push_back(oldHistory[std::size_t(index)]);
    }
    HistoryIndices remapped;
    for (const OptionalIndex& index : firstIndicesOf(selectedEntries, newHistory)) {
        if (index)
            remapped.push_back(*index);
    }
    if (remapped.empty())
        return;
    // The remap runs in a later turn, so the object may be gone or the selection changed by then.
    // Both the mutation ID and the indices must still match what was recorded before the refresh.
    Platform::mainScheduler().post([self = QPointer(this), selection, remapped] {
        // A selection made meanwhile wins.
        if (!self || self->m_clipboardSelectionMutationID != selection.mutationID
            || self->m_selectedClipboardIndicesInOrder != selection.indices)
            return;
        self->applyRemappedSelection(remapped);
    });
}

void ContentViewModel::applyRemappedSelection(const HistoryIndices& remapped)
{
    // The loaded state is cached while the old selection is still in place; after the next lines
    // the selection and its content are different ones.
    cacheLoadedState();
    setSelectedClipboardIndicesInOrder(remapped);
    m_selectionAnchorIndex = remapped.back();
    reloadSelectionContent();
}

bool ContentViewModel::historyWasTrimmedAtCapacity(const HistoryItems& oldHistory,
                                                   const HistoryItems& newHistory) const
{
    if (newHistory.size() < oldHistory.size())
        return true;
    // With a limit of 100, two histories of 100 entries whose last entries differ mean that the
    // old tail was pushed out. Below the limit an equal size doesn't count, as nothing had to make
    // room. The limit used here is never above 10000.
    const auto capacity = std::size_t(std::min<qint64>(10000, AppSettings::currentMaxClipboardHistory()));
    return newHistory.size() == oldHistory.size() && newHistory.size() == capacity && !newHistory.empty()
        && !(newHistory.back() == oldHistory.back());
}

// Makes the grabbed text the original text and leaves no history entry selected. Work begun for
// the earlier selection is stopped first: the content task is cancelled, and the raised mutation
// ID makes a remap that is already posted give up.
void ContentViewModel::applyGrabbedText(const QString& text, const OptionalRichText& richText)
{
    m_selectionContentTask.cancel();
    ++m_clipboardSelectionMutationID;
    setGrabbedText(text);
    setGrabbedRichText(text.isEmpty() ? std::nullopt : richText);
    // Text of spaces only is still stored as the grab, but it doesn't own the original context.
    m_grabbedTextOwnsOriginalContext = !text.trimmed().isEmpty();
    // The state is stored while m_inputText still holds the old input and the owner is still set;
    // both are cleared just below.
    m_requests.storeLoadedState(m_inputText);
    m_loadedStateOwner.reset();
    m_currentClipboardItem.reset();
    setMultiSelectionPreviewItems({});
    setOriginalText(text);
    m_requests.clearVersions();
    setInputText({});
    setSelectedClipboardIndicesInOrder({});
    m_selectionAnchorIndex.reset();
    m_historySearch.setQuery({});
    m_sideEditors.setMode(SidePanelMode::detail);
}

// Deleting, starring and clearing.

bool ContentViewModel::isPinned(int index) const
{
    // An index out of range gives false, the same as an unpinned entry, so callers that go on to
    // delete must check the range themselves.
    const std::vector<bool>& pinned = m_clipboardManager.historyPinnedStates();
    return index >= 0 && index < int(pinned.size()) && pinned[std::size_t(index)];
}

// Acting on a row inside a multi-selection pins or unpins the whole selection; a row outside it
// changes alone and the selected rows keep their state.
void ContentViewModel::setPinnedForSelection(int index, bool pinned)
{
    m_clipboardManager.setPinned(pinned, isInMultiSelection(index) ? m_selectedClipboardIndicesInOrder : HistoryIndices { index });
}

bool ContentViewModel::isInMultiSelection(int index) const
{
    return m_selectedClipboardIndexSet.contains(index) && m_selectedClipboardIndicesInOrder.size() > 1;
}

int ContentViewModel::countSelectedItemsWithNotes(const HistoryIndices& indices) const
{
    // The set makes a repeated index count once: {4, 4, 7} is looked at as 4 and 7. Pinned entries
    // don't count, since deleting skips them.
    const std::set<int> distinct(indices.begin(), indices.end());
    return int(std::count_if(distinct.begin(), distinct.end(), [this](int index) {
        return index >= 0 && index < historyCount() && !isPinned(index) && hasNoteToLose(index);
    }));
}

// The manager's notes, not the mirror, which follows a turn later: a delete clicked right after a
// save, or before the keys typed into the note editor have all arrived, still asks first.
bool ContentViewModel::hasNoteToLose(int index) const
{
    if (!m_clipboardManager.historyNotes().value(index).trimmed().isEmpty())
        return true;
    // A draft counts only while the note panel is open on this very row, and a draft of blanks is
    // nothing to lose.
    return m_sideEditors.mode() == SidePanelMode::note && m_sideEditors.noteDraftIndex() == index
        && !m_sideEditors.noteDraftText().trimmed().isEmpty();
}

// Gives the number of notes at stake, not just yes or no: a single row with a note gives 1, a
// multi-selection of three unpinned rows of which two have notes gives 2.
int ContentViewModel::deletionNeedsNoteConfirmation(int index) const
{
    if (index < 0 || index >= historyCount() || isPinned(index))
        return 0;
    if (isInMultiSelection(index))
        return countSelectedItemsWithNotes(m_selectedClipboardIndicesInOrder);
    return hasNoteToLose(index) ? 1 : 0;
}

void ContentViewModel::deleteSelectedClipboardItems()
{
    // Sorted from high to low and free of duplicates, so no index is removed twice. Removing 4
    // before 2 leaves 2 pointing at the same entry.
    std::set<int, std::greater<>> candidates;
    for (int index : m_selectedClipboardIndicesInOrder) {
        if (index >= 0 && index < historyCount() && !isPinned(index))
            candidates.insert(index);
    }
    if (candidates.empty())
        return;
    // Highest first, so the indices still to go stay valid.
    for (int index : candidates)
        m_clipboardManager.removeItem(index);
    // The mirror follows at once, so the selection below is made on the new indices.
    refreshHistorySnapshots(false);
    // The anchor is an index into the old history and means nothing after the removal.
    m_selectionAnchorIndex.reset();
    purgeCachesOfGoneEntries();
    if (historyCount() == 0) {
        setSelectedClipboardIndicesInOrder({});
        reloadSelectionContent();
        return;
    }
    // The set runs downwards, so rbegin is the lowest removed index. After removing 4 and 2 from
    // six entries, row 1 is selected; after removing 0, the -1 is clamped to 0.
    selectClipboardItem(std::clamp(*candidates.rbegin() - 1, 0, historyCount() - 1), false, false, false);
}

void ContentViewModel::deleteRowOrSelection(int index)
{
    if (isInMultiSelection(index))
        deleteSelectedClipboardItems();
    else
        deleteClipboardItem(index);
}

void ContentViewModel::deleteClipboardItem(int index)
{
    if (index < 0 || index >= historyCount() || isPinned(index))
        return;
    // With nothing selected, the delete leaves it that way and picks no neighbour.
    if (m_selectedClipboardIndicesInOrder.empty()) {
        m_clipboardManager.removeItem(index);
        refreshHistorySnapshots(false);
        purgeCachesOfGoneEntries();
        return;
    }
    // Read before the removal, while the selection still refers to the old indices.
    int mostRecent = m_selectedClipboardIndicesInOrder.back();
    m_clipboardManager.removeItem(index);
    refreshHistorySnapshots(false);
    if (historyCount() == 0) {
        emptyAfterLastDelete();
        return;
    }
    purgeCachesOfGoneEntries();
    // Rows after the removed one move up by one. Deleting 3 with 5 selected last gives 4, the same
    // entry; deleting 3 when 3 itself was selected gives 2, its neighbour.
    if (mostRecent >= index)
        --mostRecent;
    selectClipboardItem(std::clamp(mostRecent, 0, historyCount() - 1), false, false, false);
}

void ContentViewModel::dropSelectionAndWorkingTexts()
{
    setSelectedClipboardIndicesInOrder({});
    m_selectionAnchorIndex.reset();
    m_loadedStateOwner.reset();
    m_currentClipboardItem.reset();
    m_requests.setUpdatedContent({});
    setInputText({});
    setOriginalText({});
}

// Used when no entry is left, so all caches can go at once and needn't be purged entry by entry.
void ContentViewModel::emptyAfterLastDelete()
{
    m_loadedStateOwner.reset();
    dropSelectionAndWorkingTexts();
    m_requests.forgetAllCaches();
}

// Pinned entries survive, so the history may not be empty afterwards. For that reason the caches
// are purged only of gone entries, and the mirror is refreshed without a remap, since the
// selection is dropped anyway.
void ContentViewModel::clearClipboardHistory()
{
    m_clipboardManager.clearUnpinned();
    refreshHistorySnapshots(false);
    purgeCachesOfGoneEntries();
    m_requests.setUpdatedTextHistory({});
    m_requests.setUpdatedTextHistoryIndex(0);
    dropSelectionAndWorkingTexts();
    m_historySearch.setQuery({});
}
