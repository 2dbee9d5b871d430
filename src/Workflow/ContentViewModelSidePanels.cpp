// ContentViewModel: the side panels (note, clipboard editor, result editor), their drafts and the blank
// entry made by hand.

#include "ContentViewModel.h"

#include "DraftInsertion.h"
#include "History/ClipboardManager.h"
#include "Model/AppSettingsStore.h"

#include <algorithm>

bool ContentViewModel::hasUnsavedSidePanelChanges() const
{
    switch (m_sidePanelMode) {
    case SidePanelMode::detail:
        return false;
    case SidePanelMode::note:
        return m_noteDraftIndex && m_noteDraftText != noteText(*m_noteDraftIndex);
    case SidePanelMode::clipboardEditor:
        return m_clipboardEditorIndex && m_clipboardEditorDraftText != plainTextOfItem(m_clipboardEditorIndex);
    case SidePanelMode::updatedResult:
        return m_updatedResultDraftText != m_updatedContent;
    }
    return false;
}

QString ContentViewModel::draftText(SidePanelMode mode) const
{
    switch (mode) {
    case SidePanelMode::note:
        return m_noteDraftText;
    case SidePanelMode::clipboardEditor:
        return m_clipboardEditorDraftText;
    case SidePanelMode::updatedResult:
        return m_updatedResultDraftText;
    case SidePanelMode::detail:
        break;
    }
    return {};
}

void ContentViewModel::setDraftText(SidePanelMode mode, const QString& text)
{
    switch (mode) {
    case SidePanelMode::note:
        setNoteDraftText(text);
        break;
    case SidePanelMode::clipboardEditor:
        setClipboardEditorDraftText(text);
        break;
    case SidePanelMode::updatedResult:
        setUpdatedResultDraftText(text);
        break;
    case SidePanelMode::detail:
        break;
    }
}

bool ContentViewModel::canSaveSidePanelDraft() const
{
    switch (m_sidePanelMode) {
    case SidePanelMode::detail:
        return false;
    case SidePanelMode::note:
        return true;
    case SidePanelMode::clipboardEditor:
        return m_clipboardEditorIndex && !m_clipboardEditorDraftText.trimmed().isEmpty();
    case SidePanelMode::updatedResult:
        return !m_updatedResultDraftText.trimmed().isEmpty();
    }
    return false;
}

bool ContentViewModel::clipboardEditorRemovesFormatting() const
{
    if (m_sidePanelMode != SidePanelMode::clipboardEditor || !AppSettingsStore::shared().richTextSupportEnabled()
        || !m_clipboardEditorIndex || *m_clipboardEditorIndex < 0 || *m_clipboardEditorIndex >= historyCount())
        return false;
    const ClipboardItem& item = m_clipboardManager.history()[std::size_t(*m_clipboardEditorIndex)];
    return item.isText() && item.richText().has_value();
}

bool ContentViewModel::clipboardEditorDraftMatchesOtherItem() const
{
    return m_sidePanelMode == SidePanelMode::clipboardEditor && m_clipboardEditorIndex
        && !m_clipboardEditorDraftText.trimmed().isEmpty()
        && m_clipboardManager.indexOfText(m_clipboardEditorDraftText, *m_clipboardEditorIndex).has_value();
}

QString ContentViewModel::plainTextOfItem(OptionalIndex index) const
{
    return index ? clipboardItemText(*index).value_or(QString()) : QString();
}

void ContentViewModel::commitOpenEditor()
{
    switch (m_sidePanelMode) {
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
    commitOpenEditor();
    if (index < 0 || index >= historyCount())
        return;
    setNoteDraftIndex(index);
    setNoteDraftText(noteText(index));
    setTextSideEditorSelectionRange({ m_noteDraftText.size(), 0 });
    setSidePanelMode(SidePanelMode::note);
    requestClipboardSelection(index, false, false);
}

void ContentViewModel::cancelNoteDraft() { closeNoteEditor(); }

void ContentViewModel::closeNoteEditor()
{
    setNoteDraftIndex(std::nullopt);
    setNoteDraftText({});
    setTextSideEditorSelectionRange({});
    setSidePanelMode(SidePanelMode::detail);
}

void ContentViewModel::commitNoteDraft()
{
    if (m_sidePanelMode != SidePanelMode::note)
        return;
    if (m_noteDraftIndex)
        m_clipboardManager.setNote(m_noteDraftText, *m_noteDraftIndex);
    closeNoteEditor();
}

void ContentViewModel::openClipboardEditor(int index)
{
    commitOpenEditor();
    const OptionalText text = clipboardItemText(index);
    if (!text)
        return;
    setClipboardEditorIndex(index);
    setClipboardEditorDraftText(*text);
    setTextSideEditorSelectionRange({ text->size(), 0 });
    setSidePanelMode(SidePanelMode::clipboardEditor);
    selectClipboardItem(index, false, false, false);
}

void ContentViewModel::openClipboardEditorForSelection()
{
    if (const OptionalIndex index = singleSelectedTextIndex())
        openClipboardEditor(*index);
}

void ContentViewModel::cancelClipboardEditorDraft() { closeClipboardEditor(); }

void ContentViewModel::closeClipboardEditor()
{
    setClipboardEditorIndex(std::nullopt);
    setClipboardEditorDraftText({});
    setTextSideEditorSelectionRange({});
    setSidePanelMode(SidePanelMode::detail);
}

void ContentViewModel::commitClipboardEditorDraft()
{
    if (m_sidePanelMode != SidePanelMode::clipboardEditor)
        return;
    // An unchanged draft is not written: the write would drop the entry's formatting and move it
    // to the top although the user changed nothing.
    if (m_clipboardEditorIndex && !m_clipboardEditorDraftText.trimmed().isEmpty() && hasUnsavedSidePanelChanges()
        && !clipboardEditorDraftMatchesOtherItem())
        applyClipboardEditorDraft(m_clipboardEditorDraftText, m_clipboardEditorIndex);
    else
        closeClipboardEditor();
}

void ContentViewModel::saveClipboardEditorDraft()
{
    if (m_sidePanelMode == SidePanelMode::clipboardEditor)
        applyClipboardEditorDraft(m_clipboardEditorDraftText, m_clipboardEditorIndex);
}

void ContentViewModel::applyClipboardEditorDraft(const QString& text, OptionalIndex index)
{
    if (text.trimmed().isEmpty() || !index)
        return;
    const std::optional<int> newIndex = m_clipboardManager.updateItemText(*index, text);
    if (!newIndex)
        return;
    if (m_emptyClipboardDraftIndex == index)
        m_emptyClipboardDraftIndex.reset();
    refreshHistorySnapshots(false);
    m_historySearch.setQuery({});
    selectClipboardItem(*newIndex, false, false, true);
    closeClipboardEditor();
}

void ContentViewModel::openUpdatedResultEditor()
{
    commitOpenEditor();
    if (m_isProcessing || isDeferredUpdatedHistoryDisplay())
        return;
    if (m_loadedStateOwner)
        m_updatedResultDraftOwner = m_loadedStateOwner;
    else if (const auto items = selectedClipboardItems())
        m_updatedResultDraftOwner = ClipboardSelectionKey { *items };
    else
        m_updatedResultDraftOwner.reset();
    m_updatedResultDraftHistory = m_updatedTextHistory;
    m_updatedResultDraftHistoryIndex = m_updatedTextHistoryIndex;
    setUpdatedResultDraftText(m_updatedContent);
    setTextSideEditorSelectionRange({ m_updatedContent.size(), 0 });
    setSidePanelMode(SidePanelMode::updatedResult);
}

void ContentViewModel::closeUpdatedResultEditor()
{
    m_updatedResultDraftOwner.reset();
    m_updatedResultDraftHistory.clear();
    m_updatedResultDraftHistoryIndex = 0;
    setUpdatedResultDraftText({});
    setTextSideEditorSelectionRange({});
    setSidePanelMode(SidePanelMode::detail);
}

void ContentViewModel::commitUpdatedResultDraft()
{
    if (m_sidePanelMode != SidePanelMode::updatedResult)
        return;
    if (m_updatedResultDraftText.trimmed().isEmpty()) {
        closeUpdatedResultEditor();
        return;
    }
    QStringList versions = m_updatedResultDraftHistory;
    int index = 0;
    if (versions.isEmpty()) {
        versions = { m_updatedResultDraftText };
    } else {
        index = std::clamp(m_updatedResultDraftHistoryIndex, 0, int(versions.size()) - 1);
        versions[index] = m_updatedResultDraftText;
    }
    const QString draft = m_updatedResultDraftText;
    if (const auto owner = m_updatedResultDraftOwner) {
        m_updatedTextCache.insert(*owner, { versions, index });
        storePersistedSelection(*owner);
        // An edit made for a selection that is no longer loaded goes to the caches only.
        if (owner == m_loadedStateOwner) {
            setUpdatedTextHistory(versions);
            setUpdatedTextHistoryIndex(index);
            setUpdatedContent(draft);
        }
    } else {
        setUpdatedTextHistory(versions);
        setUpdatedTextHistoryIndex(index);
        setUpdatedContent(draft);
        cacheUpdatedContentForSelection();
    }
    closeUpdatedResultEditor();
}

void ContentViewModel::closeSidePanel()
{
    commitOpenEditor();
    setSidePanelMode(SidePanelMode::detail);
}

std::optional<TextRange> ContentViewModel::insertIntoDraft(SidePanelMode mode, const OptionalText& text, TextRange range)
{
    if (m_sidePanelMode != mode || mode == SidePanelMode::detail || !text)
        return std::nullopt;
    const DraftInsertion insertion = DraftInsertion::insert(draftText(mode), *text, range);
    setDraftText(mode, insertion.draft);
    return insertion.caret;
}

std::optional<TextRange> ContentViewModel::insertClipboardItemIntoNoteDraft(int index, TextRange range)
{
    return insertIntoDraft(SidePanelMode::note, clipboardItemText(index), range);
}

std::optional<TextRange> ContentViewModel::insertSelectedItemsIntoNoteDraft(TextRange range)
{
    return insertIntoDraft(SidePanelMode::note, DraftInsertion::joined(selectedItemTexts()), range);
}

std::optional<TextRange> ContentViewModel::insertClipboardItemIntoClipboardEditorDraft(int index, TextRange range)
{
    return insertIntoDraft(SidePanelMode::clipboardEditor, clipboardItemText(index), range);
}

std::optional<TextRange> ContentViewModel::insertSelectedItemsIntoClipboardEditorDraft(TextRange range)
{
    return insertIntoDraft(SidePanelMode::clipboardEditor, DraftInsertion::joined(selectedItemTexts()), range);
}

std::optional<TextRange> ContentViewModel::insertClipboardItemIntoUpdatedResultDraft(int index, TextRange range)
{
    return insertIntoDraft(SidePanelMode::updatedResult, clipboardItemText(index), range);
}

std::optional<TextRange> ContentViewModel::insertSelectedItemsIntoUpdatedResultDraft(TextRange range)
{
    return insertIntoDraft(SidePanelMode::updatedResult, DraftInsertion::joined(selectedItemTexts()), range);
}

void ContentViewModel::addManualClipboardItem()
{
    commitOpenEditor();
    discardEmptyClipboardDraft();
    const std::optional<int> index
        = m_clipboardManager.addOrBump(ClipboardItem(QString()), ClipboardSourceContext::manuallyCreated(), false, true);
    if (!index)
        return;
    refreshHistorySnapshots(false);
    m_emptyClipboardDraftIndex = index;
    m_historySearch.setQuery({});
    selectClipboardItem(*index, false, false, true);
    setSidePanelMode(SidePanelMode::detail);
}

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

bool ContentViewModel::discardEmptyClipboardDraft()
{
    const OptionalIndex candidate = blankDraftToDiscard();
    if (!candidate)
        return false;
    if (m_isProcessing) {
        m_suppressNextPromptInputRestore = true;
        stopProcessing();
    }
    forgetPersistedSelection(*candidate);
    m_pendingSubmission.reset();
    setShowPromptPrivacyDisclosure(false);
    setShowLocalImageModelWarning(false);
    setShowLocalModelDownloadPrompt(false);
    setLocalModelDownloadPromptModelName({});
    m_clipboardManager.removeItem(*candidate);
    m_emptyClipboardDraftIndex.reset();
    reconcilePersistedSelectionsWithHistory();
    // The blank entry is gone: nothing of it goes back into the caches when the selection empties.
    m_loadedStateOwner.reset();
    setSelectedClipboardIndicesInOrder({});
    m_selectionAnchorIndex.reset();
    m_currentClipboardItem.reset();
    setMultiSelectionPreviewItems({});
    setOriginalText({});
    setUpdatedTextHistory({});
    setUpdatedTextHistoryIndex(0);
    setUpdatedContent({});
    setInputText({});
    setErrorMessage(std::nullopt);
    setSidePanelMode(SidePanelMode::detail);
    return true;
}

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
    setUpdatedTextHistory({});
    setUpdatedTextHistoryIndex(0);
    setUpdatedContent({});
    refreshHistorySnapshots(false);
    selectClipboardItem(*newIndex, false, false, true);
}

void ContentViewModel::clearCurrentContext()
{
    commitOpenEditor();
    if (discardEmptyClipboardDraft())
        return;
    if (!m_grabbedText.trimmed().isEmpty()) {
        applyGrabbedText({}, std::nullopt);
    } else {
        setSelectedClipboardIndicesInOrder({});
        m_selectionAnchorIndex.reset();
        reloadSelectionContent();
    }
    setSidePanelMode(SidePanelMode::detail);
}
