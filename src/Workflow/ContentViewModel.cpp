#include "ContentViewModel.h"

#include "History/ClipboardHistorySearchController.h"
#include "History/ClipboardManager.h"
#include "History/PromptHistoryManager.h"
#include "Model/AppSettingsStore.h"
#include "Model/FocusManager.h"
#include "Platform/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QPointer>

using namespace std::chrono_literals;

ContentViewModel::ContentViewModel(QObject* parent)
    : QObject(parent)
    , m_clipboardManager(ClipboardManager::shared())
    , m_focusManager(FocusManager::shared())
    , m_promptHistoryManager(PromptHistoryManager::shared())
    , m_historySearch(std::make_unique<ClipboardHistorySearchController>())
{
    AppSettings::sanitizeStoredSettings();
    setShowHotkeySetupModal(!AppSettingsStore::shared().hotkeyOnboardingCompleted());
    setClipboardHistorySnapshot(m_clipboardManager.history());
    m_clipboardHistoryIDSnapshot = m_clipboardManager.modelIDs();
    setClipboardHistoryDateSnapshot(m_clipboardManager.historyDates());
    setClipboardHistoryPinnedSnapshot(m_clipboardManager.historyPinnedStates());
    setClipboardHistoryNoteSnapshot(m_clipboardManager.historyNotes());
    setClipboardHistorySourceContextSnapshot(m_clipboardManager.historySourceContexts());
    m_clipboardDisplayCache.clear();
    markSearchContentDirty();
    loadPersistedSelectionCache();
    subscribeToChanges();
    checkAccessibilityPermission();
}

ContentViewModel::~ContentViewModel() = default;

template<typename T>
bool ContentViewModel::assign(T& field, const T& value, void (ContentViewModel::*changed)())
{
    if (field == value)
        return false;
    field = value;
    Q_EMIT(this->*changed)();
    return true;
}

void ContentViewModel::setUpdatedContent(const QString& value) { assign(m_updatedContent, value, &ContentViewModel::updatedContentChanged); }
void ContentViewModel::setOriginalText(const QString& value) { assign(m_originalText, value, &ContentViewModel::originalTextChanged); }
void ContentViewModel::setMultiSelectionPreviewItems(const ClipboardItems& value) { assign(m_multiSelectionPreviewItems, value, &ContentViewModel::multiSelectionPreviewItemsChanged); }
void ContentViewModel::setInputText(const QString& value) { assign(m_inputText, value, &ContentViewModel::inputTextChanged); }
void ContentViewModel::setPromptSuggestions(const QStringList& value) { assign(m_promptSuggestions, value, &ContentViewModel::promptSuggestionsChanged); }
void ContentViewModel::setClipboardHistorySnapshot(const ClipboardItems& value) { assign(m_clipboardHistorySnapshot, value, &ContentViewModel::clipboardHistorySnapshotChanged); }
void ContentViewModel::setClipboardHistoryDateSnapshot(const HistoryDates& value) { assign(m_clipboardHistoryDateSnapshot, value, &ContentViewModel::clipboardHistoryDateSnapshotChanged); }
void ContentViewModel::setClipboardHistoryPinnedSnapshot(const PinnedStates& value) { assign(m_clipboardHistoryPinnedSnapshot, value, &ContentViewModel::clipboardHistoryPinnedSnapshotChanged); }
void ContentViewModel::setClipboardHistoryNoteSnapshot(const QStringList& value) { assign(m_clipboardHistoryNoteSnapshot, value, &ContentViewModel::clipboardHistoryNoteSnapshotChanged); }
void ContentViewModel::setClipboardHistorySourceContextSnapshot(const SourceContexts& value) { assign(m_clipboardHistorySourceContextSnapshot, value, &ContentViewModel::clipboardHistorySourceContextSnapshotChanged); }
void ContentViewModel::setSidePanelMode(SidePanelMode value) { assign(m_sidePanelMode, value, &ContentViewModel::sidePanelModeChanged); }
void ContentViewModel::setNoteDraftText(const QString& value) { assign(m_noteDraftText, value, &ContentViewModel::noteDraftTextChanged); }
void ContentViewModel::setNoteDraftIndex(OptionalIndex value) { assign(m_noteDraftIndex, value, &ContentViewModel::noteDraftIndexChanged); }
void ContentViewModel::setClipboardEditorDraftText(const QString& value) { assign(m_clipboardEditorDraftText, value, &ContentViewModel::clipboardEditorDraftTextChanged); }
void ContentViewModel::setClipboardEditorIndex(OptionalIndex value) { assign(m_clipboardEditorIndex, value, &ContentViewModel::clipboardEditorIndexChanged); }
void ContentViewModel::setUpdatedResultDraftText(const QString& value) { assign(m_updatedResultDraftText, value, &ContentViewModel::updatedResultDraftTextChanged); }
void ContentViewModel::setTextSideEditorSelectionRange(TextRange value) { assign(m_textSideEditorSelectionRange, value, &ContentViewModel::textSideEditorSelectionRangeChanged); }
void ContentViewModel::setIsProcessing(bool value) { assign(m_isProcessing, value, &ContentViewModel::isProcessingChanged); }
void ContentViewModel::setErrorMessage(const OptionalText& value) { assign(m_errorMessage, value, &ContentViewModel::errorMessageChanged); }
void ContentViewModel::setHistorySearchQuery(const QString& value) { assign(m_historySearchQuery, value, &ContentViewModel::historySearchQueryChanged); }
void ContentViewModel::setClipboardHistoryPage(int value) { assign(m_clipboardHistoryPage, value, &ContentViewModel::clipboardHistoryPageChanged); }
void ContentViewModel::setShowSettings(bool value) { assign(m_showSettings, value, &ContentViewModel::showSettingsChanged); }
void ContentViewModel::setShowPermissionModal(bool value) { assign(m_showPermissionModal, value, &ContentViewModel::showPermissionModalChanged); }
void ContentViewModel::setShowHotkeySetupModal(bool value) { assign(m_showHotkeySetupModal, value, &ContentViewModel::showHotkeySetupModalChanged); }
void ContentViewModel::setShowPromptPrivacyDisclosure(bool value) { assign(m_showPromptPrivacyDisclosure, value, &ContentViewModel::showPromptPrivacyDisclosureChanged); }
void ContentViewModel::setPromptPrivacyDisclosureProviderName(const QString& value) { assign(m_promptPrivacyDisclosureProviderName, value, &ContentViewModel::promptPrivacyDisclosureProviderNameChanged); }
void ContentViewModel::setShowLocalImageModelWarning(bool value) { assign(m_showLocalImageModelWarning, value, &ContentViewModel::showLocalImageModelWarningChanged); }
void ContentViewModel::setShowLocalModelDownloadPrompt(bool value) { assign(m_showLocalModelDownloadPrompt, value, &ContentViewModel::showLocalModelDownloadPromptChanged); }
void ContentViewModel::setLocalModelDownloadPromptModelName(const QString& value) { assign(m_localModelDownloadPromptModelName, value, &ContentViewModel::localModelDownloadPromptModelNameChanged); }
void ContentViewModel::setShowClipboardTextTooLongAlert(bool value) { assign(m_showClipboardTextTooLongAlert, value, &ContentViewModel::showClipboardTextTooLongAlertChanged); }
void ContentViewModel::setClipboardTextTooLongAlertMessage(const QString& value) { assign(m_clipboardTextTooLongAlertMessage, value, &ContentViewModel::clipboardTextTooLongAlertMessageChanged); }
void ContentViewModel::setShowTextSideEditorEscapeConfirmation(bool value) { assign(m_showTextSideEditorEscapeConfirmation, value, &ContentViewModel::showTextSideEditorEscapeConfirmationChanged); }
void ContentViewModel::setHasPermission(bool value) { assign(m_hasPermission, value, &ContentViewModel::hasPermissionChanged); }
void ContentViewModel::setLocalModelDownloadProgress(const OptionalDownloadProgress& value) { assign(m_localModelDownloadProgress, value, &ContentViewModel::localModelDownloadProgressChanged); }
void ContentViewModel::setLocalModelLoading(bool value) { assign(m_localModelLoading, value, &ContentViewModel::localModelLoadingChanged); }
void ContentViewModel::setGrabbedText(const QString& value) { assign(m_grabbedText, value, &ContentViewModel::grabbedTextChanged); }
void ContentViewModel::setGrabbedRichText(const OptionalRichText& value) { assign(m_grabbedRichText, value, &ContentViewModel::grabbedRichTextChanged); }
void ContentViewModel::setUpdatedTextHistory(const QStringList& value) { assign(m_updatedTextHistory, value, &ContentViewModel::updatedTextHistoryChanged); }
void ContentViewModel::setUpdatedTextHistoryIndex(int value) { assign(m_updatedTextHistoryIndex, value, &ContentViewModel::updatedTextHistoryIndexChanged); }
void ContentViewModel::setSelectedClipboardIndicesInOrder(const HistoryIndices& value) { assign(m_selectedClipboardIndicesInOrder, value, &ContentViewModel::selectedClipboardIndicesInOrderChanged); }
void ContentViewModel::setScrollToClipboardIndex(OptionalIndex value) { assign(m_scrollToClipboardIndex, value, &ContentViewModel::scrollToClipboardIndexChanged); }

bool ContentViewModel::isDeferredUpdatedHistoryDisplay() const
{
    return !m_updatedTextHistory.isEmpty() && m_updatedTextHistoryIndex >= m_updatedTextHistory.size();
}

void ContentViewModel::markSearchContentDirty()
{
    m_historySearch->setContentDirty(true);
    m_historySearch->setMetadataDirty(false);
}

void ContentViewModel::subscribeToChanges() { }

void ContentViewModel::checkAccessibilityPermission()
{
    const bool trusted = Platform::accessibility().isTrusted();
    setHasPermission(trusted);
    if (m_showHotkeySetupModal || trusted)
        return;
    // The sheet appears half a second later whatever the trust is by then.
    Platform::mainScheduler().postAfter(500ms, [self = QPointer(this)] {
        if (self)
            self->setShowPermissionModal(true);
    });
}

void ContentViewModel::loadPersistedSelectionCache() { }
