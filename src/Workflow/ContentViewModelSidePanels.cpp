// ContentViewModel: the side panels (note, clipboard editor, result editor), their drafts and the blank
// entry made by hand.

#include "ContentViewModel.h"

#include "DraftInsertion.h"
#include "History/ClipboardManager.h"
#include "Model/AppSettingsStore.h"

#include <algorithm>

// Compares the open draft with what is stored now, not with the text the editor was opened with. A
// note or entry draft without an index has nothing to be compared with and counts as unchanged.
bool ContentViewModel::hasUnsavedSidePanelChanges() const
{
    const SideEditorDrafts& drafts = m_sideEditors;
    switch (drafts.mode()) {
    case SidePanelMode::detail:
        return false;
    case SidePanelMode::note:
        return drafts.noteDraftIndex() && drafts.noteDraftText() != noteText(*drafts.noteDraftIndex());
    case SidePanelMode::clipboardEditor:
        return drafts.clipboardEditorIndex() && drafts.clipboardEditorDraftText() != plainTextOfItem(drafts.clipboardEditorIndex());
    case SidePanelMode::updatedResult:
        return drafts.updatedResultDraftText() != m_requests.updatedContent();
    }
    return false;
}

// True only while the clipboard editor is open on a text entry with rich text and rich text
// support is on; that is when saving plain text loses something.
bool ContentViewModel::clipboardEditorRemovesFormatting() const
{
    const OptionalIndex index = m_sideEditors.clipboardEditorIndex();
    if (m_sideEditors.mode() != SidePanelMode::clipboardEditor || !AppSettingsStore::shared().richTextSupportEnabled()
        || !index || *index < 0 || *index >= historyCount())
        return false;
    const ClipboardItem& item = m_clipboardManager.history()[std::size_t(*index)];
    return item.isText() && item.richText().has_value();
}

bool ContentViewModel::clipboardEditorDraftMatchesOtherItem() const
{
    const QString& draft = m_sideEditors.clipboardEditorDraftText();
    const OptionalIndex index = m_sideEditors.clipboardEditorIndex();
    // The entry's own index is passed along with the draft, and a blank draft is ruled out before
    // the history is searched.
    return m_sideEditors.mode() == SidePanelMode::clipboardEditor && index && !draft.trimmed().isEmpty()
        && m_clipboardManager.indexOfText(draft, *index).has_value();
}

// No index, an index out of range and an entry that is not text all read as an empty string, so
// callers can compare texts directly.
QString ContentViewModel::plainTextOfItem(OptionalIndex index) const
{
    return index ? clipboardItemText(*index).value_or(QString()) : QString();
}

// Settles whichever draft is open. The methods that open another panel, close the panel or clear
// the context call this first, so that a draft is written or dropped before the mode changes under
// it.
void ContentViewModel::commitOpenEditor()
{
    switch (m_sideEditors.mode()) {
    case SidePanelMode::detail:
        break;
    case SidePanelMode::note:
        commitNoteDraft();
        break;
    case SidePanelMode::clipboardEditor:
        commitClipboardEditorDraft();
        break;
    case SidePanelMode::updatedResult:
        commitUpdatedResultDraft();
        break;
    }
}

void ContentViewModel::openNoteEditor(int index)
{
    // Runs before the range check, so an invalid index still settles the draft that was open.
    commitOpenEditor();
    if (index < 0 || index >= historyCount())
        return;
    m_sideEditors.openNote(index, noteText(index));
    // The selection is posted and does not itself switch the panel to detail, as
    // clickClipboardItem would.
    requestClipboardSelection(index, false, false);
}

void ContentViewModel::cancelNoteDraft() { closeNoteEditor(); }

void ContentViewModel::closeNoteEditor() { m_sideEditors.closeNote(); }

// Writes the draft even when it is empty, unlike the commits of the other two editors. Without an
// index nothing is written, but the panel still closes.
void ContentViewModel::commitNoteDraft()
{
    if (m_sideEditors.mode() != SidePanelMode::note)
        return;
    if (const OptionalIndex index = m_sideEditors.noteDraftIndex())
        m_clipboardManager.setNote(m_sideEditors.noteDraftText(), *index);
    closeNoteEditor();
}

void ContentViewModel::openClipboardEditor(int index)
{
    commitOpenEditor();
    // Read after the commit, which may have changed the entry's text. An entry without text opens
    // no editor.
    const OptionalText text = clipboardItemText(index);
    if (!text)
        return;
    m_sideEditors.openClipboardEditor(index, *text);
    selectClipboardItem(index, false, false, false);
}

void ContentViewModel::openClipboardEditorForSelection()
{
    if (const OptionalIndex index = singleSelectedTextIndex())
        openClipboardEditor(*index);
}

void ContentViewModel::cancelClipboardEditorDraft() { closeClipboardEditor(); }

void ContentViewModel::closeClipboardEditor() { m_sideEditors.closeClipboardEditor(); }

// The implicit save, made when the user moves on. A draft that is blank, unchanged or equal to
// another entry is dropped and the editor closes; anything else goes through
// applyClipboardEditorDraft.
void ContentViewModel::commitClipboardEditorDraft()
{
    if (m_sideEditors.mode() != SidePanelMode::clipboardEditor)
        return;
    const QString draft = m_sideEditors.clipboardEditorDraftText();
    const OptionalIndex index = m_sideEditors.clipboardEditorIndex();
    // An unchanged draft is not written: the write would drop the entry's formatting and move it
    // to the top although the user changed nothing.
    if (index && !draft.trimmed().isEmpty() && hasUnsavedSidePanelChanges() && !clipboardEditorDraftMatchesOtherItem())
        applyClipboardEditorDraft(draft, index);
    else
        closeClipboardEditor();
}

// The explicit save. It skips the checks for an unchanged or duplicate draft that
// commitClipboardEditorDraft makes, and a blank draft leaves the editor open.
void ContentViewModel::saveClipboardEditorDraft()
{
    if (m_sideEditors.mode() == SidePanelMode::clipboardEditor)
        applyClipboardEditorDraft(m_sideEditors.clipboardEditorDraftText(), m_sideEditors.clipboardEditorIndex());
}

// Writes the text and follows the entry to its new position. On a blank text, a missing index or a
// refused update it returns with the editor still open, so the draft is not lost.
void ContentViewModel::applyClipboardEditorDraft(const QString& text, OptionalIndex index)
{
    if (text.trimmed().isEmpty() || !index)
        return;
    const std::optional<int> newIndex = m_clipboardManager.updateItemText(*index, text);
    if (!newIndex)
        return;
    // The entry now holds text, so it is no longer tracked as the blank draft.
    if (m_emptyClipboardDraftIndex == index)
        m_emptyClipboardDraftIndex.reset();
    // The snapshots come first because the search reads them. The query is then cleared, so the
    // entry is listed even if its new text does not match it, and the selection uses the returned
    // index because the old one may name another entry.
    refreshHistorySnapshots(false);
    m_historySearch.setQuery({});
    selectClipboardItem(*newIndex, false, false, true);
    closeClipboardEditor();
}

void ContentViewModel::openUpdatedResultEditor()
{
    commitOpenEditor();
    // No editor opens while a request is running or the display of the result history is deferred,
    // although the previous editor has already been committed.
    if (m_requests.isProcessing() || m_requests.isDeferredUpdatedHistoryDisplay())
        return;
    // Owner, versions and version index are recorded at opening. The commit works from this
    // record, so an edit goes to the result it was started on even if the selection changes
    // meanwhile.
    SideEditorDrafts::ResultBase base { m_loadedStateOwner, m_requests.updatedTextHistory(), m_requests.updatedTextHistoryIndex() };
    // The owner is still unset when the delayed selection load has not run yet; the key is then
    // built from the selected entries themselves.
    if (!base.owner) {
        if (const auto items = selectedClipboardItems())
            base.owner = ClipboardSelectionKey { *items };
    }
    m_sideEditors.openResult(std::move(base), m_requests.updatedContent());
}

void ContentViewModel::closeUpdatedResultEditor() { m_sideEditors.closeResult(); }

// Replaces the edited version in place instead of adding one. A blank draft is dropped and the
// stored versions stay as they were.
void ContentViewModel::commitUpdatedResultDraft()
{
    if (m_sideEditors.mode() != SidePanelMode::updatedResult)
        return;
    const QString draft = m_sideEditors.updatedResultDraftText();
    if (draft.trimmed().isEmpty()) {
        closeUpdatedResultEditor();
        return;
    }
    const SideEditorDrafts::ResultBase& base = m_sideEditors.resultBase();
    QStringList versions = base.versions;
    int index = 0;
    // With no versions recorded, the draft becomes the only one, at index 0.
    if (versions.isEmpty()) {
        versions = { draft };
    } else {
        // Keeps the index inside the list: with three versions, 5 becomes 2 and -1 becomes 0.
        index = std::clamp(base.versionIndex, 0, int(versions.size()) - 1);
        versions[index] = draft;
    }
    m_requests.storeEditedVersion(base.owner, versions, index, draft);
    closeUpdatedResultEditor();
}

void ContentViewModel::closeSidePanel()
{
    commitOpenEditor();
    // Set explicitly because a commit whose write was refused returns without closing its editor.
    m_sideEditors.setMode(SidePanelMode::detail);
}

std::optional<TextRange> ContentViewModel::insertClipboardItemIntoNoteDraft(int index, TextRange range)
{
    // An entry that is not text, or an index out of range, is handed on as none; the other inserts
    // of a single entry work the same way.
    return m_sideEditors.insert(SidePanelMode::note, clipboardItemText(index), range);
}

std::optional<TextRange> ContentViewModel::insertSelectedItemsIntoNoteDraft(TextRange range)
{
    // The texts go in as one insertion, a line each in selection order, and entries without text
    // are left out.
    return m_sideEditors.insert(SidePanelMode::note, DraftInsertion::joined(selectedItemTexts()), range);
}

std::optional<TextRange> ContentViewModel::insertClipboardItemIntoClipboardEditorDraft(int index, TextRange range)
{
    return m_sideEditors.insert(SidePanelMode::clipboardEditor, clipboardItemText(index), range);
}

std::optional<TextRange> ContentViewModel::insertSelectedItemsIntoClipboardEditorDraft(TextRange range)
{
    return m_sideEditors.insert(SidePanelMode::clipboardEditor, DraftInsertion::joined(selectedItemTexts()), range);
}

std::optional<TextRange> ContentViewModel::insertClipboardItemIntoUpdatedResultDraft(int index, TextRange range)
{
    return m_sideEditors.insert(SidePanelMode::updatedResult, clipboardItemText(index), range);
}

std::optional<TextRange> ContentViewModel::insertSelectedItemsIntoUpdatedResultDraft(TextRange range)
{
    return m_sideEditors.insert(SidePanelMode::updatedResult, DraftInsertion::joined(selectedItemTexts()), range);
}

// Adds an empty entry for the user to fill. An earlier blank draft is discarded first, so that
// blank entries do not pile up.
void ContentViewModel::addManualClipboardItem()
{
    commitOpenEditor();
    discardEmptyClipboardDraft();
    const std::optional<int> index
        = m_clipboardManager.addOrBump(ClipboardItem(QString()), ClipboardSourceContext::manuallyCreated(), false, true);
    if (!index)
        return;
    refreshHistorySnapshots(false);
    // From now on the entry is removed when the selection leaves it blank. The plain selection
    // below does not remove it, because leaveBlankDraft spares the draft when it is the entry
    // chosen.
    m_emptyClipboardDraftIndex = index;
    m_historySearch.setQuery({});
    selectClipboardItem(*index, false, false, true);
    m_sideEditors.setMode(SidePanelMode::detail);
}

// Finds the blank entry that may be removed, and none unless a draft is being tracked. A single
// selected blank entry takes precedence over the remembered index: with 3 remembered and a blank 4
// selected, the answer is 4. A draft that has received text is not returned.
OptionalIndex ContentViewModel::blankDraftToDiscard() const
{
    if (!m_emptyClipboardDraftIndex)
        return std::nullopt;
    if (m_selectedClipboardIndicesInOrder.size() == 1 && isBlankTextItem(m_selectedClipboardIndicesInOrder.front()))
        return m_selectedClipboardIndicesInOrder.front();
    if (isBlankTextItem(*m_emptyClipboardDraftIndex))
        return m_emptyClipboardDraftIndex;
    return std::nullopt;
}

// Removes the blank entry and empties the working state, prompt and error included. Returns true
// only if an entry was removed, which tells leaveBlankDraft to shift its index and
// clearCurrentContext to stop.
bool ContentViewModel::discardEmptyClipboardDraft()
{
    const OptionalIndex candidate = blankDraftToDiscard();
    if (!candidate)
        return false;
    // Done before the removal, while the index still names this entry; the persisted selections
    // are reconciled afterwards, against the shortened history.
    m_requests.abandonForRemovedEntry(*candidate);
    m_clipboardManager.removeItem(*candidate);
    m_emptyClipboardDraftIndex.reset();
    m_requests.reconcilePersistedSelectionsWithHistory();
    // The blank entry is gone: nothing of it goes back into the caches when the selection empties.
    m_loadedStateOwner.reset();
    setSelectedClipboardIndicesInOrder({});
    m_selectionAnchorIndex.reset();
    m_currentClipboardItem.reset();
    setMultiSelectionPreviewItems({});
    setOriginalText({});
    m_requests.clearVersions();
    setInputText({});
    m_requests.setErrorMessage(std::nullopt);
    m_sideEditors.setMode(SidePanelMode::detail);
    return true;
}

// Overwrites a text entry with a result and selects it again. A blank result, an index out of
// range or an entry that is not text changes nothing.
void ContentViewModel::writeResult(const QString& result, int index)
{
    if (result.trimmed().isEmpty() || index < 0 || index >= historyCount()
        || !m_clipboardManager.history()[std::size_t(index)].isText())
        return;
    const std::optional<int> newIndex = m_clipboardManager.updateItemText(index, result);
    if (!newIndex)
        return;
    if (m_emptyClipboardDraftIndex == index)
        m_emptyClipboardDraftIndex.reset();
    m_requests.clearVersions();
    refreshHistorySnapshots(false);
    // The update may move the entry, so the index it returned is selected, after the snapshots
    // have caught up.
    selectClipboardItem(*newIndex, false, false, true);
}

// Clears one layer at a time: a blank draft if there is one, otherwise the grab, otherwise the
// selection. With both a grab and a selection, the first call goes to the grab.
void ContentViewModel::clearCurrentContext()
{
    commitOpenEditor();
    // The discard has already emptied the selection and reset the panel, so nothing is left to do.
    if (discardEmptyClipboardDraft())
        return;
    if (!m_grabbedText.trimmed().isEmpty()) {
        applyGrabbedText({}, std::nullopt);
    } else {
        setSelectedClipboardIndicesInOrder({});
        m_selectionAnchorIndex.reset();
        reloadSelectionContent();
    }
    m_sideEditors.setMode(SidePanelMode::detail);
}
