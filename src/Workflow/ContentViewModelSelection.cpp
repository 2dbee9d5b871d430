// ContentViewModel: selecting history entries and loading the selection as the working state.

#include "ContentViewModel.h"

#include "History/ClipboardManager.h"
#include "History/PromptHistoryManager.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QPointer>
#include <algorithm>

using namespace std::chrono_literals;

// Rebuilds the lookup set from the ordered list, then reacts only to a real change. The set is
// refreshed before the comparison, so membership tests match the list even when the early return
// is taken.
void ContentViewModel::selectedClipboardIndicesDidChange(const HistoryIndices& previous)
{
    m_selectedClipboardIndexSet = std::set<int>(m_selectedClipboardIndicesInOrder.begin(),
                                                m_selectedClipboardIndicesInOrder.end());
    if (m_selectedClipboardIndicesInOrder == previous)
        return;
    ++m_clipboardSelectionMutationID;
    selectionDidChange();
}

void ContentViewModel::selectionDidChange()
{
    // The prompt is cached under its present owner before the delayed load can replace the input
    // text with another selection's prompt.
    cacheLoadedState();
    scheduleSelectionContentLoad(m_loadedStateOwner);
}

// Without an owner nothing is cached: after clearWorkingState the text in the prompt field belongs
// to no selection.
void ContentViewModel::cacheLoadedState()
{
    if (!m_loadedStateOwner)
        return;
    m_requests.cacheInMemory(*m_loadedStateOwner, m_inputText);
}

// The owner is dropped before the purge, so a later cacheLoadedState cannot file the prompt under
// an entry that no longer exists.
void ContentViewModel::purgeCachesOfGoneEntries()
{
    if (m_loadedStateOwner && m_requests.holdsGoneEntry(*m_loadedStateOwner))
        m_loadedStateOwner.reset();
    m_requests.purgeCachesOfGoneEntries();
}

// Delays the load by 50 ms. The previous owner is captured by value, because the reload assigns
// m_loadedStateOwner anew. Its state is persisted whether or not the token is still current; the
// token guards only the reload.
void ContentViewModel::scheduleSelectionContentLoad(const std::optional<ClipboardSelectionKey>& previousOwner)
{
    postTask(m_selectionContentTask, 50ms, [this, previousOwner](quint64 token) {
        if (previousOwner)
            m_requests.storePersistedSelection(*previousOwner);
        if (m_selectionContentTask.isCurrent(token))
            reloadSelectionContent();
    });
}

int ContentViewModel::historyCount() const { return int(m_clipboardManager.history().size()); }

// Turns a click into a new selection: settle the blank draft, cache the prompt, compute the list,
// adjust the grab, then schedule the load. An index outside the history changes no selection,
// though the blank draft may already have been discarded by then.
void ContentViewModel::selectClipboardItem(int index, bool extendingRange, bool toggling, bool scrollIntoView)
{
    // Discarding the draft shortens the history, so the index is corrected first and only then
    // checked against the new count.
    index = leaveBlankDraft(index, extendingRange, toggling);
    if (index < 0 || index >= historyCount())
        return;
    // Read after leaveBlankDraft on purpose: a discard resets the owner, and then nothing of the
    // removed entry is cached or persisted.
    const std::optional<ClipboardSelectionKey> previousOwner = m_loadedStateOwner;
    cacheLoadedState();
    setSelectedClipboardIndicesInOrder(changedSelectionList(index, extendingRange, toggling));
    if (!m_selectedClipboardIndicesInOrder.empty() && !extendingRange && !toggling) {
        // A plain click replaces the grab; Shift and Ctrl add entries to it.
        setGrabbedText({});
        setGrabbedRichText(std::nullopt);
    }
    // With this flag still set and a grab that is not blank, reloadSelectionContent would empty
    // the selection just made.
    m_grabbedTextOwnsOriginalContext = false;
    if (scrollIntoView) {
        m_historySearch.showPageContaining(index);
        // The target is the last index of the list, which may differ from the clicked one:
        // toggling 5 off in {2, 5} leaves {2} and scrolls to 2.
        setScrollToClipboardIndex(m_selectedClipboardIndicesInOrder.empty()
                                      ? std::nullopt
                                      : OptionalIndex(m_selectedClipboardIndicesInOrder.back()));
    }
    // Scheduled here too, because selectedClipboardIndicesDidChange returns early for an unchanged
    // list, while the grab may just have been cleared and the original text needs rebuilding.
    scheduleSelectionContentLoad(previousOwner);
}

// Discards the blank draft when the selection moves away from it and returns the index that the
// clicked entry has afterwards. With the draft at 3, a click on 5 becomes 4 and a click on 2 stays
// 2. A plain click on the draft itself keeps it.
int ContentViewModel::leaveBlankDraft(int index, bool extendingRange, bool toggling)
{
    const OptionalIndex blank = blankDraftToDiscard();
    if (!blank || (!extendingRange && !toggling && index == *blank))
        return index;
    if (discardEmptyClipboardDraft() && *blank < index)
        return index - 1;
    return index;
}

// Computes the new list without storing it, but does move the selection anchor. The order matters
// to callers: the last element becomes the scroll target, and texts are later joined in list
// order.
HistoryIndices ContentViewModel::changedSelectionList(int index, bool extendingRange, bool toggling)
{
    HistoryIndices list = m_selectedClipboardIndicesInOrder;
    if (extendingRange) {
        // With no anchor yet, the range starts at the entry selected last, or at the clicked entry
        // itself, which gives a range of one. The anchor then stays put, so further range clicks
        // pivot around the same entry.
        if (!m_selectionAnchorIndex)
            m_selectionAnchorIndex = list.empty() ? index : list.back();
        const int anchor = *m_selectionAnchorIndex;
        const int step = index >= anchor ? 1 : -1;
        list.clear();
        // Runs from the anchor to the clicked index inclusive, in either direction: anchor 5 and
        // index 2 give 5, 4, 3, 2. Stopping at index + step is what includes the clicked entry.
        for (int i = anchor; i != index + step; i += step)
            list.push_back(i);
        return list;
    }
    if (toggling) {
        if (m_selectedClipboardIndexSet.contains(index))
            std::erase(list, index);
        else
            list.push_back(index);
        // The anchor follows the last remaining entry: toggling 7 off in {2, 5, 7} leaves {2, 5}
        // with the anchor at 5.
        m_selectionAnchorIndex = list.empty() ? std::nullopt : OptionalIndex(list.back());
        return list;
    }
    m_selectionAnchorIndex = index;
    return { index };
}

// The posted call holds a QPointer, so it does nothing if the model is destroyed first. The index
// is checked when selectClipboardItem runs, not here.
void ContentViewModel::requestClipboardSelection(int index, bool extendingRange, bool toggling)
{
    Platform::mainScheduler().post([self = QPointer(this), index, extendingRange, toggling] {
        if (self)
            self->selectClipboardItem(index, extendingRange, toggling, true);
    });
}

// Returns to the detail panel unless a text editor is open, whose draft stays in place. The
// selection is made without scrollIntoView, so the click itself requests no other page or scroll
// position.
void ContentViewModel::clickClipboardItem(int index, bool extendingRange, bool toggling)
{
    if (!m_sideEditors.isTextEditorOpen())
        m_sideEditors.setMode(SidePanelMode::detail);
    Platform::mainScheduler().post([self = QPointer(this), index, extendingRange, toggling] {
        if (self)
            self->selectClipboardItem(index, extendingRange, toggling, false);
    });
}

// Shift wins over Ctrl when both are held. A plain click on a row that is already selected counts
// as a toggle: with {4} selected, clicking 4 empties the selection.
void ContentViewModel::clickHistoryRow(int index, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool control = modifiers.testFlag(Qt::ControlModifier) && !shift;
    clickClipboardItem(index, shift, control || (!shift && m_selectedClipboardIndexSet.contains(index)));
}

// Selects the last search hit, or the entry with the highest index when no search is applied. A
// grab that is not blank or an open text editor prevents this even with `force`, which overrides
// only an existing selection. Returns false when there is nothing to select.
bool ContentViewModel::selectDefaultClipboardItem(bool force)
{
    if (!m_grabbedText.trimmed().isEmpty() || m_sideEditors.isTextEditorOpen())
        return false;
    if (!force && !m_selectedClipboardIndicesInOrder.empty())
        return false;
    // The clipboard is checked and the snapshots are refreshed before the target is picked, so an
    // entry that has just arrived can be chosen.
    m_clipboardManager.checkForChanges();
    refreshHistorySnapshots(true);
    OptionalIndex target;
    if (m_historySearch.isApplied())
        target = m_historySearch.lastVisibleIndex();
    else if (historyCount() > 0)
        target = historyCount() - 1;
    if (!target)
        return false;
    selectClipboardItem(*target, false, false, true);
    return true;
}

// Brings the working state in line with the selection as it is now. A grab that owns the context
// wins over selected entries; otherwise an empty selection clears the state and a filled one is
// loaded.
void ContentViewModel::reloadSelectionContent()
{
    // The history may have shrunk since the indices were set, so those out of range are dropped
    // before anything is read through them.
    HistoryIndices valid;
    std::copy_if(m_selectedClipboardIndicesInOrder.begin(), m_selectedClipboardIndicesInOrder.end(),
                 std::back_inserter(valid), [count = historyCount()](int index) { return index >= 0 && index < count; });
    if (valid != m_selectedClipboardIndicesInOrder)
        setSelectedClipboardIndicesInOrder(valid);
    if (m_grabbedTextOwnsOriginalContext && !m_grabbedText.trimmed().isEmpty()) {
        if (!m_selectedClipboardIndicesInOrder.empty()) {
            setSelectedClipboardIndicesInOrder({});
            m_selectionAnchorIndex.reset();
        }
        clearWorkingState();
        return;
    }
    if (valid.empty()) {
        clearWorkingState();
        return;
    }
    ClipboardItems items;
    for (int index : valid)
        items.push_back(m_clipboardManager.history()[std::size_t(index)]);
    loadSelectedItems(items);
}

// Makes the given entries the working state: their cached versions and prompt return, and their
// texts form the original text. The caller passes at least one item, in selection order.
void ContentViewModel::loadSelectedItems(const ClipboardItems& items)
{
    const ClipboardSelectionKey key { items };
    setMultiSelectionPreviewItems(items);
    m_requests.restoreCachedVersions(items);
    setInputText(m_requests.cachedPrompt(key));
    // From here on cacheLoadedState files the prompt field under this key.
    m_loadedStateOwner = key;
    m_currentClipboardItem = items.size() == 1 ? std::optional<ClipboardItem>(items.front()) : std::nullopt;
    QStringList texts;
    // Entries that are not text add nothing to the original text but remain in the preview and in
    // the key.
    for (const ClipboardItem& item : items) {
        if (item.isText())
            texts << item.text();
    }
    const QString joined = texts.join(QStringLiteral("\n\n"));
    // The grab comes first, separated by a blank line: grab A with entries B and C gives A, B, C
    // as three paragraphs.
    if (m_grabbedText.isEmpty())
        setOriginalText(joined);
    else if (joined.isEmpty())
        setOriginalText(m_grabbedText);
    else
        setOriginalText(m_grabbedText + QStringLiteral("\n\n") + joined);
}

// Leaves the prompt field alone. Resetting the owner keeps that text from being cached under the
// selection that was left, and the grab, if there is one, becomes the whole original text.
void ContentViewModel::clearWorkingState()
{
    m_currentClipboardItem.reset();
    m_loadedStateOwner.reset();
    setMultiSelectionPreviewItems({});
    setOriginalText(m_grabbedText);
    m_requests.clearVersions();
}

// A grab that is not blank counts as further content, so even one selected entry is then not
// reported as single. An index outside the history also gives none.
OptionalIndex ContentViewModel::singleSelectedIndex() const
{
    if (!m_grabbedText.trimmed().isEmpty() || m_selectedClipboardIndicesInOrder.size() != 1)
        return std::nullopt;
    const int index = m_selectedClipboardIndicesInOrder.front();
    return index >= 0 && index < historyCount() ? OptionalIndex(index) : std::nullopt;
}

OptionalIndex ContentViewModel::singleSelectedTextIndex() const
{
    const OptionalIndex index = singleSelectedIndex();
    return index && m_clipboardManager.history()[std::size_t(*index)].isText() ? index : std::nullopt;
}

// Skips indices outside the history and returns none instead of an empty list, so a caller can
// build a key from any value it gets.
std::optional<ClipboardItems> ContentViewModel::selectedClipboardItems() const
{
    ClipboardItems items;
    for (int index : m_selectedClipboardIndicesInOrder) {
        if (index >= 0 && index < historyCount())
            items.push_back(m_clipboardManager.history()[std::size_t(index)]);
    }
    return items.empty() ? std::nullopt : std::optional(items);
}

QStringList ContentViewModel::selectedItemTexts() const
{
    QStringList texts;
    for (int index : m_selectedClipboardIndicesInOrder) {
        if (const OptionalText text = clipboardItemText(index))
            texts << *text;
    }
    return texts;
}

// The common guarded read: an index out of range and an entry that is not text both give none.
OptionalText ContentViewModel::clipboardItemText(int index) const
{
    if (index < 0 || index >= historyCount())
        return std::nullopt;
    const ClipboardItem& item = m_clipboardManager.history()[std::size_t(index)];
    return item.isText() ? OptionalText(item.text()) : std::nullopt;
}

bool ContentViewModel::isBlankTextItem(int index) const
{
    const OptionalText text = clipboardItemText(index);
    return text && text->trimmed().isEmpty();
}

QString ContentViewModel::noteText(int index) const { return m_clipboardHistoryNoteSnapshot.value(index); }

bool ContentViewModel::isEditingNoteForSelection() const
{
    const OptionalIndex index = singleSelectedIndex();
    return index && m_sideEditors.mode() == SidePanelMode::note && m_sideEditors.noteDraftIndex() == index;
}

SharedSourceContext ContentViewModel::clipboardHistoryRow(int index) const
{
    // Checked against the snapshot's own size, since the snapshot and the live history can differ
    // in length until the next refresh.
    if (index < 0 || index >= int(m_clipboardHistorySourceContextSnapshot.size()))
        return nullptr;
    return m_clipboardHistorySourceContextSnapshot[std::size_t(index)];
}


// What the history search reads and moves.

HistorySearch::Snapshot ContentViewModel::searchSnapshot() const
{
    return { m_clipboardHistorySnapshot, m_clipboardHistoryIDSnapshot, m_clipboardHistoryPinnedSnapshot,
             m_clipboardHistoryNoteSnapshot, m_clipboardHistorySourceContextSnapshot };
}

void ContentViewModel::selectHit(int index) { selectClipboardItem(index, false, false, true); }

void ContentViewModel::selectNone() { setSelectedClipboardIndicesInOrder({}); }

void ContentViewModel::reloadSelection() { reloadSelectionContent(); }

HistorySearch::SavedSelection ContentViewModel::saveSelection() const
{
    return { m_selectedClipboardIndicesInOrder, m_selectionAnchorIndex, m_grabbedText, m_grabbedRichText,
             m_grabbedTextOwnsOriginalContext };
}

// Ending the search goes back to where it started, the grab included; a grab that came during
// the search stays.
void ContentViewModel::restoreSelection(const HistorySearch::SavedSelection& saved)
{
    if (m_grabbedText.isEmpty() && !saved.grabbedText.isEmpty()) {
        setGrabbedText(saved.grabbedText);
        setGrabbedRichText(saved.grabbedRichText);
        m_grabbedTextOwnsOriginalContext = saved.grabOwnsOriginalContext;
    }
    setSelectedClipboardIndicesInOrder(saved.indices);
    m_selectionAnchorIndex = saved.anchor;
    // Loads at once instead of waiting for the delayed task, so the restored grab and selection
    // show together.
    reloadSelectionContent();
    if (saved.indices.empty())
        return;
    setScrollToClipboardIndex(saved.indices.back());
    m_historySearch.showPageContaining(saved.indices.back());
}

// What the request runner reads of the selection and the prompt field.

RequestRunner::Inputs ContentViewModel::requestInputs() const
{
    return { m_inputText, m_grabbedText, m_grabbedRichText, m_multiSelectionPreviewItems, m_originalText,
             singleSelectedTextIndex() };
}

void ContentViewModel::promptSent(const QString& prompt)
{
    // Recorded before the field is cleared, because `prompt` is a reference and would be emptied
    // if it referred to the field's own text.
    m_promptHistoryManager.add(prompt);
    setInputText({});
    setPromptSuggestions({});
}

void ContentViewModel::restorePrompt(const QString& prompt) { setInputText(prompt); }

void ContentViewModel::openSettings() { setShowSettings(true); }

std::optional<ClipboardSelectionKey> ContentViewModel::loadedSelection() const { return m_loadedStateOwner; }

const HistoryItems& ContentViewModel::history() const { return m_clipboardManager.history(); }
