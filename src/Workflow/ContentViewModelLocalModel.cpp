#include "ContentViewModel.h"

#include "DraftInsertion.h"
#include "HistoryPaging.h"
#include "AI/OpenAIService.h"
#include "AI/ProviderError.h"
#include "History/ClipboardManager.h"
#include "History/PromptHistoryManager.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Model/FocusManager.h"
#include "Model/NotificationNames.h"
#include "Model/Plurals.h"
#include "PasteAutomation.h"
#include "Platform/Accessibility.h"
#include "Text/Graphemes.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Pasteboard.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>
#include <QSet>
#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

namespace {

// The texts of history entries as one inserted text, a line each; none without any.
OptionalText joinedTexts(const QStringList& texts)
{
    return texts.isEmpty() ? std::nullopt : OptionalText(texts.join(QLatin1Char('\n')));
}

// The first index in `history` of an entry equal to each of `entries`. Texts are looked up by their
// canonical form, so a full history is normalised once rather than once per selected entry.
QStringList withoutEmptyVersions(QStringList versions)
{
    versions.removeIf([](const QString& version) { return version.isEmpty(); });
    return versions;
}

QStringList newestVersions(const QStringList& versions)
{
    return versions.mid(std::max<qsizetype>(0, versions.size() - ContentViewModel::maxUpdatedTextHistoryPerSelection));
}

// Whether an image among the items has its file, so that the on-device image model must read it.
bool hasImageFile(const std::optional<ClipboardItems>& items)
{
    return items && std::any_of(items->begin(), items->end(), [](const ClipboardItem& item) {
        return item.image() && item.image()->diskURL() && QFileInfo::exists(item.image()->diskURL()->toLocalFile());
    });
}

// Equality compares canonical hashes first, so no text in the history needs its canonical form.
std::vector<OptionalIndex> firstIndicesOf(const ClipboardItems& entries, const HistoryItems& history)
{
    std::vector<OptionalIndex> indices;
    for (const ClipboardItem& entry : entries) {
        const auto found = std::find(history.begin(), history.end(), entry);
        indices.push_back(found == history.end() ? std::nullopt : OptionalIndex(int(found - history.begin())));
    }
    return indices;
}

} // namespace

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
void ContentViewModel::setClipboardHistorySnapshot(const HistoryItems& value) { replaceClipboardHistorySnapshot(value); }
std::optional<HistoryItems> ContentViewModel::replaceClipboardHistorySnapshot(HistoryItems value)
{
    HistoryItems previous = std::exchange(m_clipboardHistorySnapshot, std::move(value));
    const bool changed = previous != m_clipboardHistorySnapshot;
    if (changed)
        Q_EMIT clipboardHistorySnapshotChanged();
    clipboardHistorySnapshotDidChange(previous);
    return changed ? std::optional(std::move(previous)) : std::nullopt;
}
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
void ContentViewModel::setHistorySearchQuery(const QString& value)
{
    if (assign(m_historySearchQuery, value, &ContentViewModel::historySearchQueryChanged))
        historySearchQueryDidChange();
}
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
void ContentViewModel::setSelectedClipboardIndicesInOrder(const HistoryIndices& value)
{
    const HistoryIndices previous = m_selectedClipboardIndicesInOrder;
    assign(m_selectedClipboardIndicesInOrder, value, &ContentViewModel::selectedClipboardIndicesInOrderChanged);
    selectedClipboardIndicesDidChange(previous);
}
void ContentViewModel::setScrollToClipboardIndex(OptionalIndex value) { assign(m_scrollToClipboardIndex, value, &ContentViewModel::scrollToClipboardIndexChanged); }

bool ContentViewModel::isDeferredUpdatedHistoryDisplay() const
{
    return !m_updatedTextHistory.isEmpty() && m_updatedTextHistoryIndex >= m_updatedTextHistory.size();
}

void ContentViewModel::markSearchContentDirty()
{
    m_historySearch->setContentDirty(true);
    m_historySearch->setMetadataDirty(false);
    scheduleSearchIndexPreparation();
}

void ContentViewModel::scheduleSearchIndexPreparation()
{
    postTask(m_searchIndexPreparationTask, searchIndexPreparationDelay, [this](quint64) { prepareSearchIndex(); });
}

void ContentViewModel::prepareSearchIndex()
{
    m_searchIndexPreparationTask.cancel();
    if (m_searchIndexInPreparation && m_historySearch->isPreparedIndexCurrent(*m_searchIndexInPreparation))
        return;
    const auto prepared = m_historySearch->prepareIndex(historySearchSnapshot());
    m_searchIndexInPreparation = prepared;
    if (!prepared)
        return;
    // The worker touches nothing but its copies; the answer comes back through a watcher that
    // goes with this object.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, prepared] {
        watcher->deleteLater();
        searchIndexArrived(prepared);
    });
    watcher->setFuture(QtConcurrent::run(&Platform::utilityPool(),
                                         [prepared] { ClipboardHistorySearchController::build(*prepared); }));
}

void ContentViewModel::searchIndexArrived(const std::shared_ptr<ClipboardHistorySearchController::PreparedIndex>& prepared)
{
    if (m_searchIndexInPreparation == prepared)
        m_searchIndexInPreparation.reset();
    // An index of a history that changed meanwhile is dropped; a waiting query has a new one made.
    m_historySearch->adoptPreparedIndex(*prepared);
    if (m_queryAwaitingSearchIndex)
        applyTypedHistorySearch(*m_queryAwaitingSearchIndex);
}

ClipboardHistorySearchController::Snapshot ContentViewModel::historySearchSnapshot() const
{
    return { m_clipboardHistorySnapshot, m_clipboardHistoryIDSnapshot, m_clipboardHistoryPinnedSnapshot,
             m_clipboardHistoryNoteSnapshot, m_clipboardHistorySourceContextSnapshot };
}

void ContentViewModel::postTask(CancellableTask& task, std::chrono::milliseconds delay,
                                std::function<void(quint64)> work)
{
    const quint64 token = task.start();
    Platform::mainScheduler().postAfter(delay, [self = QPointer(this), &task, token, work = std::move(work)] {
        if (!self || !task.isCurrent(token))
            return;
        work(token);
        task.finish(token);
    });
}

// Subscriptions. Each takes the value of the moment of the change and hands it to a later turn of
// the main loop, holding the view model weakly; connections and observations end with it.

void ContentViewModel::subscribeToChanges()
{
    subscribeToClipboardManager();
    subscribeToNotifications();
    subscribeToOwnTexts();
}

void ContentViewModel::subscribeToClipboardManager()
{
    ClipboardManager& manager = m_clipboardManager;
    connect(&manager, &ClipboardManager::historyChanged, this, [this] {
        Platform::mainScheduler().post([self = QPointer(this), change = ++m_historyChangeCount] {
            // A later change has its own delivery coming.
            if (self && change == self->m_historyChangeCount)
                self->refreshHistorySnapshots(true);
        });
    });
    followManagerList(&ClipboardManager::historyPinnedStatesChanged, &ClipboardManager::historyPinnedStates,
                      &ContentViewModel::m_clipboardHistoryPinnedSnapshot,
                      &ContentViewModel::setClipboardHistoryPinnedSnapshot, false);
    followManagerList(&ClipboardManager::historyNotesChanged, &ClipboardManager::historyNotes,
                      &ContentViewModel::m_clipboardHistoryNoteSnapshot, &ContentViewModel::setClipboardHistoryNoteSnapshot,
                      true);
    followManagerList(&ClipboardManager::historySourceContextsChanged, &ClipboardManager::historySourceContexts,
                      &ContentViewModel::m_clipboardHistorySourceContextSnapshot,
                      &ContentViewModel::setClipboardHistorySourceContextSnapshot, true);
}

template<typename List>
void ContentViewModel::followManagerList(void (ClipboardManager::*changed)(), const List& (ClipboardManager::*read)() const,
                                         List ContentViewModel::*mirror, void (ContentViewModel::*store)(const List&),
                                         bool isSearchMetadata)
{
    ClipboardManager& manager = m_clipboardManager;
    connect(&manager, changed, this, [this, &manager, read, mirror, store, isSearchMetadata] {
        Platform::mainScheduler().post([self = QPointer(this), delivered = (manager.*read)(), mirror, store, isSearchMetadata] {
            if (!self || delivered == (*self).*mirror)
                return;
            ((*self).*store)(delivered);
            if (isSearchMetadata) {
                self->m_historySearch->setMetadataDirty(true);
                self->scheduleSearchIndexPreparation();
            }
            if (!self->m_historySearch->appliedQuery().isEmpty())
                self->scheduleHistorySearchRefresh();
        });
    });
}

void ContentViewModel::subscribeToNotifications()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.observe(NotificationNames::quorvelClipboardImageVisionMetadataChanged, this, [this](const Notification&) {
        Platform::mainScheduler().post([self = QPointer(this)] {
            if (self)
                self->refreshAfterVisionMetadataChange();
        });
    });
    center.observe(NotificationNames::grabbedTextUpdated, this, [this](const Notification& notification) {
        const QVariant text = notification.userInfo.value(NotificationUserInfoKeys::text);
        if (text.metaType() != QMetaType::fromType<QString>())
            return;
        const QVariant rich = notification.userInfo.value(NotificationUserInfoKeys::richText);
        const OptionalRichText richText = rich.metaType() == QMetaType::fromType<OptionalRichText>()
            ? rich.value<OptionalRichText>()
            : std::nullopt;
        Platform::mainScheduler().post([self = QPointer(this), text = text.toString(), richText] {
            if (self)
                self->applyGrabbedText(text, richText);
        });
    });
}

void ContentViewModel::subscribeToOwnTexts()
{
    // Suggestions follow the prompt field once typing pauses for 100 ms.
    connect(this, &ContentViewModel::inputTextChanged, this, [this] {
        postTask(m_promptSuggestionsDebounce, 100ms, [this, text = m_inputText](quint64) {
            setPromptSuggestions(m_promptHistoryManager.suggestions(text, 5));
        });
    });
    connect(&m_promptHistoryManager, &PromptHistoryManager::historyChanged, this, [this] {
        Platform::mainScheduler().post([self = QPointer(this)] {
            if (self)
                self->setPromptSuggestions(self->m_promptHistoryManager.suggestions(self->m_inputText, 5));
        });
    });
    // An edited result reaches the caches once editing pauses for 400 ms.
    connect(this, &ContentViewModel::updatedContentChanged, this, [this] {
        postTask(m_updatedContentDebounce, 400ms, [this](quint64) { cacheUpdatedContentForSelection(); });
    });
}

void ContentViewModel::refreshAfterVisionMetadataChange()
{
    if (m_historySearch->appliedQuery().isEmpty())
        return;
    markSearchContentDirty();
    const auto result = m_historySearch->applyFilter(historySearchSnapshot(), true, std::nullopt);
    reselectAfterFilterChange(result.topHit, result.noMatch);
    setClipboardHistoryPage(clampedClipboardHistoryPage(visibleHistoryCount()));
    Q_EMIT historyFilterChanged();
}

// The history mirror.

// Copies each array of a long history once: a copy touches every entry's shared payload.
void ContentViewModel::refreshHistorySnapshots(bool remapSelection)
{
    // The snapshot's observer may select a search hit by the new indices; only the selection made
    // on the old indices is remapped, and a selection made since wins.
    const SelectionState selectionBefore { m_selectedClipboardIndicesInOrder, m_clipboardSelectionMutationID };
    m_pendingOldClipboardHistoryIDSnapshot = std::move(m_clipboardHistoryIDSnapshot);
    m_clipboardHistoryIDSnapshot = m_clipboardManager.modelIDs();
    setClipboardHistoryDateSnapshot(m_clipboardManager.historyDates());
    setClipboardHistoryPinnedSnapshot(m_clipboardManager.historyPinnedStates());
    setClipboardHistoryNoteSnapshot(m_clipboardManager.historyNotes());
    setClipboardHistorySourceContextSnapshot(m_clipboardManager.historySourceContexts());
    const std::optional<HistoryItems> oldHistory = replaceClipboardHistorySnapshot(m_clipboardManager.history());
    setClipboardHistoryPage(clampedClipboardHistoryPage(visibleHistoryCount()));
    if (oldHistory)
        remapSelectionAfterHistoryChange(m_clipboardHistorySnapshot, *oldHistory, remapSelection, selectionBefore);
}

void ContentViewModel::clipboardHistorySnapshotDidChange(const HistoryItems& previous)
{
    const HistoryIDs previousIDs = m_pendingOldClipboardHistoryIDSnapshot.value_or(HistoryIDs());
    m_pendingOldClipboardHistoryIDSnapshot.reset();
    const bool carriedOver = m_historySearch->refreshIndexIncrementally(previous, previousIDs, historySearchSnapshot());
    if (!carriedOver)
        markSearchContentDirty();
    m_clipboardDisplayCache.clear();
    m_historySearch->dropPendingActiveRefresh();
    if (m_historySearch->appliedQuery().isEmpty()) {
        m_historySearch->clearFilter();
        return;
    }
    if (carriedOver && m_historySearch->remapFilteredIndices(previous, previousIDs, historySearchSnapshot())) {
        if (const OptionalIndex top = m_historySearch->lastVisibleIndex(int(m_clipboardHistorySnapshot.size())))
            selectClipboardItem(*top, false, false, true);
        else
            setSelectedClipboardIndicesInOrder({});
        return;
    }
    const auto result = m_historySearch->applyFilter(historySearchSnapshot(), true, std::nullopt);
    reselectAfterFilterChange(result.topHit, result.noMatch);
}

void ContentViewModel::remapSelectionAfterHistoryChange(const HistoryItems& newHistory,
                                                        const HistoryItems& oldHistory, bool remapSelection,
                                                        const SelectionState& selection)
{
    if (historyWasTrimmedAtCapacity(oldHistory, newHistory))
        reconcilePersistedSelectionsWithHistory();
    if (!remapSelection || selection.indices.empty())
        return;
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
    const auto capacity = std::size_t(std::min<qint64>(10000, AppSettings::currentMaxClipboardHistory()));
    return newHistory.size() == oldHistory.size() && newHistory.size() == capacity && !newHistory.empty()
        && !(newHistory.back() == oldHistory.back());
}

// Grab, selection observer and onboarding.

void ContentViewModel::applyGrabbedText(const QString& text, const OptionalRichText& richText)
{
    m_selectionContentTask.cancel();
    ++m_clipboardSelectionMutationID;
    setGrabbedText(text);
    setGrabbedRichText(text.isEmpty() ? std::nullopt : richText);
    m_grabbedTextOwnsOriginalContext = !text.trimmed().isEmpty();
    if (m_loadedStateOwner) {
        m_promptTextCache.insert(*m_loadedStateOwner, m_inputText);
        cacheUpdatedContentForSelection();
    }
    m_loadedStateOwner.reset();
    m_currentClipboardItem.reset();
    setMultiSelectionPreviewItems({});
    setOriginalText(text);
    setUpdatedTextHistory({});
    setUpdatedTextHistoryIndex(0);
    setUpdatedContent({});
    setInputText({});
    setSelectedClipboardIndicesInOrder({});
    m_selectionAnchorIndex.reset();
    setHistorySearchQuery({});
    setSidePanelMode(SidePanelMode::detail);
}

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
    cacheLoadedState();
    scheduleSelectionContentLoad(m_loadedStateOwner);
}

void ContentViewModel::cacheLoadedState()
{
    if (!m_loadedStateOwner)
        return;
    const ClipboardSelectionKey owner = *m_loadedStateOwner;
    m_promptTextCache.insert(owner, m_inputText);
    syncUpdatedContentIntoHistory();
    m_updatedTextCache.insert(owner, { m_updatedTextHistory, clampedUpdatedTextHistoryIndex() });
}

void ContentViewModel::scheduleSelectionContentLoad(const std::optional<ClipboardSelectionKey>& previousOwner)
{
    postTask(m_selectionContentTask, 50ms, [this, previousOwner](quint64 token) {
        if (previousOwner)
            storePersistedSelection(*previousOwner);
        if (m_selectionContentTask.isCurrent(token))
            reloadSelectionContent();
    });
}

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

void ContentViewModel::completeHotkeySetup(const GlobalHotkey& hotkey)
{
    const GlobalHotkey key = (hotkey.isValid() ? hotkey : GlobalHotkey()).normalized();
    AppSettingsStore& settings = AppSettingsStore::shared();
    settings.setGlobalHotkeyKeyCode(key.keyCode);
    settings.setGlobalHotkeyModifiers(key.modifiers);
    settings.setHotkeyOnboardingCompleted(true);
    NotificationCenter::defaultCenter().post(NotificationNames::hotkeyConfigurationChanged);
    setShowHotkeySetupModal(false);
    checkAccessibilityPermission();
}

// Selection.

int ContentViewModel::historyCount() const { return int(m_clipboardManager.history().size()); }

void ContentViewModel::selectClipboardItem(int index, bool extendingRange, bool toggling, bool scrollIntoView)
{
    index = leaveBlankDraft(index, extendingRange, toggling);
    if (index < 0 || index >= historyCount())
        return;
    const std::optional<ClipboardSelectionKey> previousOwner = m_loadedStateOwner;
    cacheLoadedState();
    setSelectedClipboardIndicesInOrder(changedSelectionList(index, extendingRange, toggling));
    if (!m_selectedClipboardIndicesInOrder.empty() && !extendingRange && !toggling) {
        // A plain click replaces the grab; Shift and Command add entries to it.
        setGrabbedText({});
        setGrabbedRichText(std::nullopt);
    }
    m_grabbedTextOwnsOriginalContext = false;
    if (scrollIntoView) {
        showPageContaining(index);
        setScrollToClipboardIndex(m_selectedClipboardIndicesInOrder.empty()
                                      ? std::nullopt
                                      : OptionalIndex(m_selectedClipboardIndicesInOrder.back()));
    }
    scheduleSelectionContentLoad(previousOwner);
}

int ContentViewModel::leaveBlankDraft(int index, bool extendingRange, bool toggling)
{
    if (!m_emptyClipboardDraftIndex)
        return index;
    OptionalIndex blank;
    if (m_selectedClipboardIndicesInOrder.size() == 1 && isBlankTextItem(m_selectedClipboardIndicesInOrder.front()))
        blank = m_selectedClipboardIndicesInOrder.front();
    else if (isBlankTextItem(*m_emptyClipboardDraftIndex))
        blank = m_emptyClipboardDraftIndex;
    if (!blank || (!extendingRange && !toggling && index == *blank))
        return index;
    if (discardEmptyClipboardDraft() && *blank < index)
        return index - 1;
    return index;
}

HistoryIndices ContentViewModel::changedSelectionList(int index, bool extendingRange, bool toggling)
{
    HistoryIndices list = m_selectedClipboardIndicesInOrder;
    if (extendingRange) {
        if (!m_selectionAnchorIndex)
            m_selectionAnchorIndex = list.empty() ? index : list.back();
        const int anchor = *m_selectionAnchorIndex;
        const int step = index >= anchor ? 1 : -1;
        list.clear();
        for (int i = anchor; i != index + step; i += step)
            list.push_back(i);
        return list;
    }
    if (toggling) {
        if (m_selectedClipboardIndexSet.contains(index))
            std::erase(list, index);
        else
            list.push_back(index);
        m_selectionAnchorIndex = list.empty() ? std::nullopt : OptionalIndex(list.back());
        return list;
    }
    m_selectionAnchorIndex = index;
    return { index };
}

void ContentViewModel::requestClipboardSelection(int index, bool extendingRange, bool toggling)
{
    Platform::mainScheduler().post([self = QPointer(this), index, extendingRange, toggling] {
        if (self)
            self->selectClipboardItem(index, extendingRange, toggling, true);
    });
}

void ContentViewModel::clickClipboardItem(int index, bool extendingRange, bool toggling)
{
    if (!isTextSideEditorOpen())
        setSidePanelMode(SidePanelMode::detail);
    Platform::mainScheduler().post([self = QPointer(this), index, extendingRange, toggling] {
        if (self)
            self->selectClipboardItem(index, extendingRange, toggling, false);
    });
}

void ContentViewModel::pasteClipboardItem(int index, bool asPlainText)
{
    if (index < 0 || index >= historyCount())
        return;
    const ClipboardItem item = m_clipboardManager.history()[std::size_t(index)];
    selectClipboardItem(index, false, false, true);
    m_selectionContentTask.cancel();
    reloadSelectionContent();
    pasteResult(asPlainText, ClipboardItems { item });
}

bool ContentViewModel::selectDefaultClipboardItem(bool force)
{
    if (!m_grabbedText.trimmed().isEmpty() || isTextSideEditorOpen())
        return false;
    if (!force && !m_selectedClipboardIndicesInOrder.empty())
        return false;
    m_clipboardManager.checkForChanges();
    refreshHistorySnapshots(true);
    OptionalIndex target;
    if (!m_historySearch->appliedQuery().isEmpty())
        target = m_historySearch->lastVisibleIndex(int(m_clipboardHistorySnapshot.size()));
    else if (historyCount() > 0)
        target = historyCount() - 1;
    if (!target)
        return false;
    selectClipboardItem(*target, false, false, true);
    return true;
}

void ContentViewModel::reloadSelectionContent()
{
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

void ContentViewModel::loadSelectedItems(const ClipboardItems& items)
{
    const ClipboardSelectionKey key { items };
    setMultiSelectionPreviewItems(items);
    restoreCachedVersions(items);
    setInputText(m_promptTextCache.value(key));
    m_loadedStateOwner = key;
    m_currentClipboardItem = items.size() == 1 ? std::optional<ClipboardItem>(items.front()) : std::nullopt;
    QStringList texts;
    for (const ClipboardItem& item : items) {
        if (item.isText())
            texts << item.text();
    }
    const QString joined = texts.join(QStringLiteral("\n\n"));
    if (m_grabbedText.isEmpty())
        setOriginalText(joined);
    else if (joined.isEmpty())
        setOriginalText(m_grabbedText);
    else
        setOriginalText(m_grabbedText + QStringLiteral("\n\n") + joined);
}

void ContentViewModel::restoreCachedVersions(const ClipboardItems& items)
{
    const ClipboardSelectionKey key { items };
    if (const auto cached = m_updatedTextCache.constFind(key); cached != m_updatedTextCache.constEnd()) {
        const QStringList versions = withoutEmptyVersions(cached->history);
        restoreUpdatedHistory(versions);
        if (versions.size() != cached->history.size())
            m_updatedTextCache.insert(key, { versions, versions.isEmpty() ? 0 : int(versions.size()) - 1 });
        return;
    }
    if (const PersistedSelectionContent* persisted = m_persistedSelectionCache.find(persistedSelectionKey(items))) {
        restoreUpdatedHistory(newestVersions(withoutEmptyVersions(persisted->history)));
        m_updatedTextCache.insert(key, { m_updatedTextHistory, clampedUpdatedTextHistoryIndex() });
        m_promptTextCache.insert(key, persisted->prompt);
        return;
    }
    setUpdatedTextHistory({});
    setUpdatedTextHistoryIndex(0);
    setUpdatedContent({});
}

void ContentViewModel::clearWorkingState()
{
    m_currentClipboardItem.reset();
    m_loadedStateOwner.reset();
    setMultiSelectionPreviewItems({});
    setOriginalText(m_grabbedText);
    setUpdatedTextHistory({});
    setUpdatedTextHistoryIndex(0);
    setUpdatedContent({});
}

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
    return index && m_sidePanelMode == SidePanelMode::note && m_noteDraftIndex == index;
}

SharedSourceContext ContentViewModel::clipboardHistoryRow(int index) const
{
    if (index < 0 || index >= int(m_clipboardHistorySourceContextSnapshot.size()))
        return nullptr;
    return m_clipboardHistorySourceContextSnapshot[std::size_t(index)];
}

bool ContentViewModel::isTextSideEditorOpen() const { return m_sidePanelMode != SidePanelMode::detail; }

int ContentViewModel::visibleHistoryCount() const
{
    return m_historySearch->appliedQuery().isEmpty() ? int(m_clipboardHistorySnapshot.size())
                                                     : int(m_historySearch->filteredIndices().size());
}

int ContentViewModel::clampedClipboardHistoryPage(int count) const
{
    return HistoryPaging::clampedPage(m_clipboardHistoryPage, count);
}

int ContentViewModel::clampedUpdatedTextHistoryIndex() const
{
    if (m_updatedTextHistory.isEmpty())
        return 0;
    return std::clamp(m_updatedTextHistoryIndex, 0, int(m_updatedTextHistory.size()) - 1);
}

// Result versions.

void ContentViewModel::restoreUpdatedHistory(const QStringList& versions)
{
    const QStringList kept = withoutEmptyVersions(versions);
    setUpdatedTextHistory(kept);
    setUpdatedTextHistoryIndex(int(kept.size()));
    setUpdatedContent({});
}

void ContentViewModel::normalizeUpdatedTextHistoryIndex()
{
    const bool deferred = isDeferredUpdatedHistoryDisplay();
    const QStringList cleaned = withoutEmptyVersions(m_updatedTextHistory);
    if (cleaned == m_updatedTextHistory)
        return;
    const int index = m_updatedTextHistoryIndex;
    setUpdatedTextHistory(cleaned);
    if (cleaned.isEmpty())
        setUpdatedTextHistoryIndex(0);
    else
        setUpdatedTextHistoryIndex(deferred ? int(cleaned.size()) : std::min(int(cleaned.size()) - 1, index));
}

void ContentViewModel::syncUpdatedContentIntoHistory()
{
    const int index = m_updatedTextHistoryIndex;
    if (index < 0 || index >= m_updatedTextHistory.size() || m_updatedContent.isEmpty()
        || m_updatedTextHistory[index] == m_updatedContent)
        return;
    QStringList versions = m_updatedTextHistory;
    versions[index] = m_updatedContent;
    setUpdatedTextHistory(versions);
}

void ContentViewModel::goToPreviousVersion()
{
    if (!canGoToPreviousVersion())
        return;
    const int count = int(m_updatedTextHistory.size());
    const int index = m_updatedTextHistoryIndex;
    syncUpdatedContentIntoHistory();
    const int shown = index >= 0 && index < count ? index - 1 : count - 1;
    setUpdatedTextHistoryIndex(shown);
    setUpdatedContent(m_updatedTextHistory[shown]);
    cacheUpdatedContentForSelection();
}

void ContentViewModel::goToNextVersion()
{
    if (!canGoToNextVersion())
        return;
    syncUpdatedContentIntoHistory();
    const int shown = m_updatedTextHistoryIndex + 1;
    setUpdatedTextHistoryIndex(shown);
    setUpdatedContent(m_updatedTextHistory[shown]);
    cacheUpdatedContentForSelection();
}

bool ContentViewModel::canGoToPreviousVersion() const
{
    return !m_isProcessing && !m_updatedTextHistory.isEmpty()
        && (isDeferredUpdatedHistoryDisplay() || m_updatedTextHistoryIndex > 0);
}

bool ContentViewModel::canGoToNextVersion() const
{
    return !m_isProcessing && m_updatedTextHistory.size() >= 2
        && m_updatedTextHistoryIndex < m_updatedTextHistory.size() - 1;
}

QString ContentViewModel::updatedTextVersionLabel() const
{
    const int count = int(m_updatedTextHistory.size());
    if (count == 0 || m_updatedTextHistoryIndex < 0 || m_updatedTextHistoryIndex >= count)
        return {};
    return QStringLiteral("%L1 of %L2").arg(m_updatedTextHistoryIndex + 1).arg(count);
}

bool ContentViewModel::canClearUpdated() const
{
    return !m_isProcessing && (!m_updatedContent.isEmpty() || !m_updatedTextHistory.isEmpty());
}

bool ContentViewModel::canClearOriginal() const
{
    const bool loadedImage = std::any_of(m_multiSelectionPreviewItems.begin(), m_multiSelectionPreviewItems.end(),
                                         [](const ClipboardItem& item) { return item.image() && item.image()->mediumImage(); });
    return !m_isProcessing
        && (!m_originalText.isEmpty() || loadedImage || !m_updatedContent.isEmpty()
            || !m_selectedClipboardIndicesInOrder.empty() || !m_grabbedText.isEmpty());
}

// Result caches.

QString ContentViewModel::persistedSelectionKey(const ClipboardItems& items) { return PersistedSelectionCache::key(items); }

void ContentViewModel::cacheUpdatedContentForSelection()
{
    if (!m_loadedStateOwner)
        return;
    const ClipboardSelectionKey owner = *m_loadedStateOwner;
    syncUpdatedContentIntoHistory();
    normalizeUpdatedTextHistoryIndex();
    m_updatedTextCache.insert(owner, { m_updatedTextHistory, clampedUpdatedTextHistoryIndex() });
    storePersistedSelection(owner);
}

void ContentViewModel::storePersistedSelection(const ClipboardSelectionKey& key)
{
    // A selection left just before its entries were deleted must not bring their texts back.
    if (holdsGoneEntry(key)) {
        m_updatedTextCache.remove(key);
        m_promptTextCache.remove(key);
        if (m_persistedSelectionCache.remove(persistedSelectionKey(key.items)))
            savePersistedSelectionCache();
        return;
    }
    normalizeUpdatedTextHistoryIndex();
    PersistedSelectionContent entry;
    if (const auto cached = m_updatedTextCache.constFind(key); cached != m_updatedTextCache.constEnd()) {
        entry.history = cached->history;
        entry.currentIndex = cached->history.isEmpty()
            ? clampedUpdatedTextHistoryIndex()
            : std::clamp(cached->currentIndex, 0, int(cached->history.size()) - 1);
    } else {
        entry.history = m_updatedTextHistory;
        entry.currentIndex = clampedUpdatedTextHistoryIndex();
    }
    entry.prompt = m_promptTextCache.value(key);
    std::vector<ClipboardItemFingerprint> fingerprints;
    for (const ClipboardItem& item : key.items)
        fingerprints.push_back(ClipboardItemFingerprint::of(item));
    entry.itemFingerprints = fingerprints;
    const QString persistedKey = persistedSelectionKey(key.items);
    if (const auto sanitized = entry.sanitized(maxUpdatedTextHistoryPerSelection))
        m_persistedSelectionCache.store(persistedKey, *sanitized);
    else
        m_persistedSelectionCache.remove(persistedKey);
    savePersistedSelectionCache();
}

void ContentViewModel::savePersistedSelectionCache()
{
    m_persistedSelectionCache.sanitize();
    const bool writePosted = m_pendingPersistedSelectionCacheData.has_value();
    m_pendingPersistedSelectionCacheData = m_persistedSelectionCache.encode();
    if (writePosted)
        return;
    Platform::mainScheduler().post([self = QPointer(this)] {
        if (self)
            self->writePendingPersistedSelectionCache();
    });
}

void ContentViewModel::writePendingPersistedSelectionCache()
{
    if (!m_pendingPersistedSelectionCacheData)
        return;
    Platform::userDefaults().setData(QString::fromLatin1(persistedSelectionCacheKey), *m_pendingPersistedSelectionCacheData);
    m_pendingPersistedSelectionCacheData.reset();
}

void ContentViewModel::loadPersistedSelectionCache()
{
    const QString key = QString::fromLatin1(persistedSelectionCacheKey);
    const QByteArray data = Platform::userDefaults().data(key);
    m_persistedSelectionCache.clear();
    if (data.isEmpty())
        return;
    auto decoded = PersistedSelectionCache::decode(data);
    if (!decoded) {
        Platform::userDefaults().setData(key, {});
        return;
    }
    m_persistedSelectionCache = std::move(decoded->cache);
    if (int(m_persistedSelectionCache.entries().size()) < decoded->decodedCount)
        savePersistedSelectionCache();
    restoreCachesFromPersistedSelections();
}

void ContentViewModel::restoreCachesFromPersistedSelections()
{
    const HistoryItems& history = m_clipboardManager.history();
    if (history.empty() || m_persistedSelectionCache.isEmpty())
        return;
    QHash<QString, ClipboardItem> entryByKey;
    for (const ClipboardItem& item : history)
        entryByKey.insert(persistedSelectionKey({ item }), item);
    for (const auto& [key, content] : m_persistedSelectionCache.entries()) {
        const auto entry = entryByKey.constFind(key);
        if (entry == entryByKey.constEnd())
            continue;
        const ClipboardSelectionKey selection { { *entry } };
        if (!m_updatedTextCache.contains(selection)) {
            const QStringList versions = newestVersions(content.history);
            const int index = versions.isEmpty() ? 0 : std::min(content.currentIndex, int(versions.size()) - 1);
            m_updatedTextCache.insert(selection, { versions, index });
        }
        if (!m_promptTextCache.contains(selection) && !content.prompt.isEmpty())
            m_promptTextCache.insert(selection, content.prompt);
    }
}

void ContentViewModel::forgetPersistedSelection(int index)
{
    if (index < 0 || index >= historyCount())
        return;
    const ClipboardItem& item = m_clipboardManager.history()[std::size_t(index)];
    const ClipboardSelectionKey selection { { item } };
    m_updatedTextCache.remove(selection);
    m_promptTextCache.remove(selection);
    m_persistedSelectionCache.remove(persistedSelectionKey(selection.items));
    savePersistedSelectionCache();
}

void ContentViewModel::reconcilePersistedSelectionsWithHistory()
{
    const HistoryItems& history = m_clipboardManager.history();
    // Both sets cover the whole history: each is made only when something cached needs it.
    if (!m_updatedTextCache.isEmpty() || !m_promptTextCache.isEmpty()) {
        const QSet<ClipboardItem> present(history.begin(), history.end());
        const auto holdsGoneEntry = [&present](const ClipboardSelectionKey& selection) {
            return std::any_of(selection.items.begin(), selection.items.end(),
                               [&present](const ClipboardItem& item) { return !present.contains(item); });
        };
        for (auto it = m_updatedTextCache.begin(); it != m_updatedTextCache.end();) {
            if (holdsGoneEntry(it.key())) {
                m_promptTextCache.remove(it.key());
                it = m_updatedTextCache.erase(it);
            } else {
                ++it;
            }
        }
        m_promptTextCache.removeIf([&holdsGoneEntry](const auto& entry) { return holdsGoneEntry(entry.key()); });
    }
    const auto& entries = m_persistedSelectionCache.entries();
    const bool fingerprinted = std::any_of(entries.begin(), entries.end(), [](const PersistedSelectionCache::Entry& entry) {
        return entry.second.itemFingerprints.has_value();
    });
    if (!fingerprinted)
        return;
    QSet<ClipboardItemFingerprint> fingerprints;
    for (const ClipboardItem& item : history)
        fingerprints.insert(ClipboardItemFingerprint::of(item));
    const bool removed = m_persistedSelectionCache.removeIf([&fingerprints](const PersistedSelectionContent& content) {
        return content.itemFingerprints
            && std::any_of(content.itemFingerprints->begin(), content.itemFingerprints->end(),
                           [&fingerprints](const ClipboardItemFingerprint& fingerprint) { return !fingerprints.contains(fingerprint); });
    });
    if (removed)
        savePersistedSelectionCache();
}

bool ContentViewModel::holdsGoneEntry(const ClipboardSelectionKey& key) const
{
    const HistoryItems& history = m_clipboardManager.history();
    return std::any_of(key.items.begin(), key.items.end(), [&history](const ClipboardItem& item) {
        return std::find(history.begin(), history.end(), item) == history.end();
    });
}

void ContentViewModel::purgeCachesOfGoneEntries()
{
    if (m_loadedStateOwner && holdsGoneEntry(*m_loadedStateOwner))
        m_loadedStateOwner.reset();
    reconcilePersistedSelectionsWithHistory();
    writePendingPersistedSelectionCache();
}

// Deleting, starring and clearing.

bool ContentViewModel::isPinned(int index) const
{
    const std::vector<bool>& pinned = m_clipboardManager.historyPinnedStates();
    return index >= 0 && index < int(pinned.size()) && pinned[std::size_t(index)];
}

void ContentViewModel::setPinnedForSelection(int index, bool pinned)
{
    const bool wholeSelection = m_selectedClipboardIndexSet.contains(index) && m_selectedClipboardIndicesInOrder.size() > 1;
    m_clipboardManager.setPinned(pinned, wholeSelection ? m_selectedClipboardIndicesInOrder : HistoryIndices { index });
}

int ContentViewModel::countSelectedItemsWithNotes(const HistoryIndices& indices) const
{
    const std::set<int> distinct(indices.begin(), indices.end());
    return int(std::count_if(distinct.begin(), distinct.end(), [this](int index) {
        return index >= 0 && index < historyCount() && !isPinned(index) && !noteText(index).trimmed().isEmpty();
    }));
}

int ContentViewModel::deletionNeedsNoteConfirmation(int index) const
{
    if (index < 0 || index >= historyCount() || isPinned(index))
        return 0;
    if (m_selectedClipboardIndexSet.contains(index) && m_selectedClipboardIndicesInOrder.size() > 1)
        return countSelectedItemsWithNotes(m_selectedClipboardIndicesInOrder);
    return noteText(index).trimmed().isEmpty() ? 0 : 1;
}

void ContentViewModel::deleteSelectedClipboardItems()
{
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
    m_selectionAnchorIndex.reset();
    purgeCachesOfGoneEntries();
    if (historyCount() == 0) {
        setSelectedClipboardIndicesInOrder({});
        reloadSelectionContent();
        return;
    }
    selectClipboardItem(std::clamp(*candidates.rbegin() - 1, 0, historyCount() - 1), false, false, false);
}

void ContentViewModel::deleteClipboardItem(int index)
{
    if (index < 0 || index >= historyCount() || isPinned(index))
        return;
    if (m_selectedClipboardIndicesInOrder.empty()) {
        m_clipboardManager.removeItem(index);
        refreshHistorySnapshots(false);
        purgeCachesOfGoneEntries();
        return;
    }
    int mostRecent = m_selectedClipboardIndicesInOrder.back();
    m_clipboardManager.removeItem(index);
    refreshHistorySnapshots(false);
    if (historyCount() == 0) {
        emptyAfterLastDelete();
        return;
    }
    purgeCachesOfGoneEntries();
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
    setUpdatedContent({});
    setInputText({});
    setOriginalText({});
}

void ContentViewModel::emptyAfterLastDelete()
{
    m_loadedStateOwner.reset();
    dropSelectionAndWorkingTexts();
    m_updatedTextCache.clear();
    m_promptTextCache.clear();
    m_persistedSelectionCache.clear();
    m_pendingPersistedSelectionCacheData.reset();
    Platform::userDefaults().setData(QString::fromLatin1(persistedSelectionCacheKey), {});
}

void ContentViewModel::clearClipboardHistory()
{
    m_clipboardManager.clearUnpinned();
    refreshHistorySnapshots(false);
    purgeCachesOfGoneEntries();
    setUpdatedTextHistory({});
    setUpdatedTextHistoryIndex(0);
    dropSelectionAndWorkingTexts();
    setHistorySearchQuery({});
}

// Submission and confirmations.

void ContentViewModel::submitPrompt()
{
    if (m_inputText.isEmpty() || isRequestUnderWay())
        return;
    if (textToSendCharacterCount() > maxTextToSendCharacters) {
        showTextTooLongAlert(std::nullopt, std::nullopt);
        return;
    }
    const PromptResultDestination destination = resultDestination();
    const std::optional<ClipboardItems> context
        = destination.originalClipboardItemIndex() ? std::nullopt : promptContextItems();
    confirmOrStart({ PendingSubmissionKind::submit, AppSettings::currentAIProvider(), m_inputText, m_updatedContent,
                     context, destination });
}

void ContentViewModel::regenerate()
{
    if (!m_lastPrompt || !m_lastUpdatedText || isRequestUnderWay())
        return;
    if (textToSendCharacterCount() > maxTextToSendCharacters) {
        showTextTooLongAlert(std::nullopt, std::nullopt);
        return;
    }
    confirmOrStart({ PendingSubmissionKind::regenerate, AppSettings::currentAIProvider(),
                     *m_lastPrompt + QString::fromLatin1(variationRequest), *m_lastUpdatedText, promptContextItems(),
                     PromptResultDestination::updated() });
}

void ContentViewModel::confirmOrStart(const PendingSubmission& request)
{
    if (request.provider == AppSettings::AIProvider::customKey) {
        if (AppSettingsStore::shared().externalProviderDisclosureDisabled()) {
            startRequest(request);
            return;
        }
        m_pendingSubmission = request;
        setPromptPrivacyDisclosureProviderName(providerDisplayName(AppSettings::AIProvider::customKey));
        setShowPromptPrivacyDisclosure(true);
        return;
    }
    if (!AppSettingsStore::shared().localImageModelWarningDisabled() && requestNeedsLocalImageModel(request.contextItems)) {
        m_pendingSubmission = request;
        setShowLocalImageModelWarning(true);
        return;
    }
    if (ProviderServices::shared().isModelDownloaded(localModelId(request.contextItems))) {
        startRequest(request);
        return;
    }
    m_pendingSubmission = request;
    promptLocalModelDownload(request.contextItems);
}

void ContentViewModel::confirmPromptPrivacyDisclosure(bool dontAskAgain)
{
    setShowPromptPrivacyDisclosure(false);
    // Stored before the waiting request starts.
    if (dontAskAgain)
        AppSettingsStore::shared().setExternalProviderDisclosureDisabled(true);
    if (const auto request = std::exchange(m_pendingSubmission, std::nullopt))
        startRequest(*request);
}

void ContentViewModel::confirmLocalImageModelWarning(bool dontShowAgain)
{
    setShowLocalImageModelWarning(false);
    if (dontShowAgain)
        AppSettingsStore::shared().setLocalImageModelWarningDisabled(true);
    if (!m_pendingSubmission)
        return;
    const PendingSubmission request = *m_pendingSubmission;
    if (request.provider == AppSettings::AIProvider::customKey
        || ProviderServices::shared().isModelDownloaded(localModelId(request.contextItems))) {
        m_pendingSubmission.reset();
        startRequest(request);
        return;
    }
    promptLocalModelDownload(request.contextItems);
}

void ContentViewModel::confirmLocalModelDownload()
{
    setShowLocalModelDownloadPrompt(false);
    setLocalModelDownloadPromptModelName({});
    if (const auto request = std::exchange(m_pendingSubmission, std::nullopt))
        startRequest(*request);
}

void ContentViewModel::declineLocalModelDownload()
{
    setShowLocalModelDownloadPrompt(false);
    setLocalModelDownloadPromptModelName({});
    cancelPendingSubmission();
}

void ContentViewModel::openSettingsInsteadOfLocalImageModel()
{
    setShowLocalImageModelWarning(false);
    cancelPendingSubmission();
    setShowSettings(true);
}

void ContentViewModel::cancelPendingSubmission() { m_pendingSubmission.reset(); }

void ContentViewModel::promptLocalModelDownload(const std::optional<ClipboardItems>& items)
{
    const QString modelId = localModelId(items);
    const auto option = AppSettings::localModelOption(modelId);
    setLocalModelDownloadPromptModelName(option ? AppSettings::displayName(*option) : modelId);
    setShowLocalModelDownloadPrompt(true);
}

void ContentViewModel::startRequest(const PendingSubmission& request)
{
    if (request.kind == PendingSubmissionKind::submit) {
        if (textToSendCharacterCount() > maxTextToSendCharacters) {
            showTextTooLongAlert(std::nullopt, std::nullopt);
            return;
        }
        m_promptHistoryManager.add(request.prompt);
        m_lastPrompt = request.prompt;
        m_lastUpdatedText = request.updatedText;
        setInputText({});
        setPromptSuggestions({});
    }
    checkProviderAndRun(request, currentCustomProvider());
}

QCoro::Task<> ContentViewModel::checkProviderAndRun(PendingSubmission request, AppSettings::CustomProvider vendor)
{
    QPointer self(this);
    m_isCheckingProvider = true;
    const bool usable = co_await canUseProvider(request.provider, vendor);
    if (!self)
        co_return;
    m_isCheckingProvider = false;
    if (!usable) {
        setShowSettings(true);
        co_return;
    }
    const qsizetype total = fullPromptCharacterCount(request.prompt, request.updatedText, request.contextItems);
    if (total > maxFullPromptCharacters) {
        showTextTooLongAlert(total, maxFullPromptCharacters);
        co_return;
    }
    setIsProcessing(true);
    setErrorMessage(std::nullopt);
    const quint64 generation = m_currentPromptTask.start();
    m_runningRequest = request;
    m_runningRequestCancel = std::make_shared<CancelHandle>();
    runRequest(std::move(request), vendor, generation, m_runningRequestCancel);
}

QCoro::Task<bool> ContentViewModel::canUseProvider(AppSettings::AIProvider provider, AppSettings::CustomProvider vendor)
{
    if (provider == AppSettings::AIProvider::local)
        co_return true;
    if (!co_await ProviderServices::shared().isConfigured(vendor))
        co_return false;
    switch (vendor) {
    case AppSettings::CustomProvider::claude:
        co_return !AppSettings::currentClaudeModelId().value_or(QString()).isEmpty();
    case AppSettings::CustomProvider::gemini:
        co_return !AppSettings::currentGeminiModelId().value_or(QString()).isEmpty();
    case AppSettings::CustomProvider::openAI:
        break;
    }
    try {
        OpenAIService::endpointURL(QStringList());
    } catch (const ProviderError&) {
        co_return false;
    }
    co_return !AppSettings::currentOpenAIModelId().value_or(QString()).isEmpty();
}

AppSettings::CustomProvider ContentViewModel::currentCustomProvider()
{
    const auto vendor = AppSettings::customProvider(AppSettingsStore::shared().customProviderRaw());
    if (vendor)
        return *vendor;
    AppSettingsStore::shared().setCustomProviderRaw(AppSettings::rawValue(AppSettings::CustomProvider::openAI));
    return AppSettings::CustomProvider::openAI;
}

ContentViewModel::PromptResultDestination ContentViewModel::resultDestination() const
{
    if (!m_originalText.trimmed().isEmpty() || !m_updatedContent.trimmed().isEmpty() || !m_updatedTextHistory.isEmpty())
        return PromptResultDestination::updated();
    if (const OptionalIndex index = singleSelectedTextIndex())
        return PromptResultDestination::originalClipboardItem(*index);
    return PromptResultDestination::updated();
}

std::optional<ClipboardItems> ContentViewModel::promptContextItems() const
{
    if (!m_grabbedText.trimmed().isEmpty()) {
        ClipboardItems items { ClipboardItem(m_grabbedText, m_grabbedRichText) };
        items.insert(items.end(), m_multiSelectionPreviewItems.begin(), m_multiSelectionPreviewItems.end());
        return items;
    }
    if (m_multiSelectionPreviewItems.empty())
        return std::nullopt;
    return m_multiSelectionPreviewItems;
}

bool ContentViewModel::requestNeedsLocalImageModel(const std::optional<ClipboardItems>& items) const
{
    return hasImageFile(items ? items : promptContextItems());
}

QString ContentViewModel::localModelId(const std::optional<ClipboardItems>& items) const
{
    return hasImageFile(items) ? AppSettings::currentLocalImageModelId() : AppSettings::currentLocalTextModelId();
}

qsizetype ContentViewModel::textToSendCharacterCount() const
{
    qsizetype count = m_grabbedText.trimmed().isEmpty() ? 0 : Graphemes::count(m_grabbedText);
    for (const ClipboardItem& item : m_multiSelectionPreviewItems) {
        if (item.isText())
            count += Graphemes::count(item.text());
    }
    return count;
}

qsizetype ContentViewModel::fullPromptCharacterCount(const QString& prompt, const QString& updatedText,
                                                    const std::optional<ClipboardItems>& contextItems) const
{
    qsizetype count = Graphemes::count(prompt) + Graphemes::count(updatedText);
    for (const ClipboardItem& item : contextItems.value_or(ClipboardItems())) {
        if (item.isText())
            count += Graphemes::count(item.text());
    }
    return count;
}

void ContentViewModel::showTextTooLongAlert(std::optional<qsizetype> count, std::optional<qsizetype> limit)
{
    setClipboardTextTooLongAlertMessage(
        Plurals::counted("This text is too long to send as a prompt (%Ln character(s)). Please shorten it to %L1 characters "
                         "or less. You can still copy or paste the full text.",
                         count.value_or(textToSendCharacterCount()))
            .arg(limit.value_or(maxTextToSendCharacters)));
    setShowClipboardTextTooLongAlert(true);
}

QString ContentViewModel::providerDisplayName(AppSettings::AIProvider provider)
{
    if (provider == AppSettings::AIProvider::local)
        return QStringLiteral("Local");
    switch (currentCustomProvider()) {
    case AppSettings::CustomProvider::claude:
        return QStringLiteral("Claude");
    case AppSettings::CustomProvider::gemini:
        return QStringLiteral("Gemini");
    case AppSettings::CustomProvider::openAI:
        break;
    }
    return QStringLiteral("OpenAI-compatible");
}

void ContentViewModel::dismissPromptsAndAlerts(bool clearQueryOnly)
{
    setShowPromptPrivacyDisclosure(false);
    setShowLocalImageModelWarning(false);
    setShowLocalModelDownloadPrompt(false);
    setLocalModelDownloadPromptModelName({});
    setShowClipboardTextTooLongAlert(false);
    setClipboardTextTooLongAlertMessage({});
    setShowTextSideEditorEscapeConfirmation(false);
    setErrorMessage(std::nullopt);
    m_pendingSubmission.reset();
    if (clearQueryOnly)
        setHistorySearchQuery({});
    else
        resetHistorySearch();
    setPromptSuggestions(m_promptHistoryManager.suggestions(m_inputText, 5));
}

void ContentViewModel::resetHistorySearch()
{
    m_historySearchFilterTask.cancel();
    m_queryAwaitingSearchIndex.reset();
    m_preSearchSelectedClipboardIndices.reset();
    m_preSearchSelectionAnchorIndex.reset();
    setHistorySearchQuery({});
    m_historySearch->setAppliedQuery({});
    m_historySearch->clearFilter();
    setClipboardHistoryPage(0);
}

// History search and paging.

void ContentViewModel::historySearchQueryDidChange()
{
    if (m_historySearchQuery.isEmpty()) {
        applyHistorySearch(m_historySearchQuery);
        return;
    }
    // Only a query that stood for 80 ms is applied: each keystroke starts the wait again.
    postTask(m_historySearchFilterTask, 80ms, [this, query = m_historySearchQuery](quint64) { applyTypedHistorySearch(query); });
}

void ContentViewModel::applyTypedHistorySearch(const QString& query)
{
    if (query != m_historySearch->appliedQuery() && !m_historySearch->isIndexCurrent(historySearchSnapshot())) {
        m_queryAwaitingSearchIndex = query;
        prepareSearchIndex();
        return;
    }
    applyHistorySearch(query);
}

void ContentViewModel::applyHistorySearch(const QString& query)
{
    m_historySearchFilterTask.cancel();
    m_queryAwaitingSearchIndex.reset();
    const QString old = m_historySearch->appliedQuery();
    if (query == old)
        return;
    m_historySearch->setAppliedQuery(query);
    setClipboardHistoryPage(0);
    if (old.isEmpty() && !query.isEmpty()) {
        m_preSearchSelectedClipboardIndices = m_selectedClipboardIndicesInOrder;
        m_preSearchSelectionAnchorIndex = m_selectionAnchorIndex;
    }
    const auto candidates = m_historySearch->narrowingCandidates(old, query);
    m_historySearch->applyFilter(historySearchSnapshot(), false, candidates);
    Q_EMIT historyFilterChanged();
    if (!query.isEmpty()) {
        if (const OptionalIndex hit = m_historySearch->lastVisibleIndex(int(m_clipboardHistorySnapshot.size()))) {
            selectClipboardItem(*hit, false, false, true);
        } else {
            setSelectedClipboardIndicesInOrder({});
            reloadSelectionContent();
        }
        return;
    }
    restorePreSearchSelection();
}

void ContentViewModel::restorePreSearchSelection()
{
    const std::optional<HistoryIndices> saved = std::exchange(m_preSearchSelectedClipboardIndices, std::nullopt);
    const OptionalIndex anchor = std::exchange(m_preSearchSelectionAnchorIndex, std::nullopt);
    if (!saved)
        return;
    setSelectedClipboardIndicesInOrder(*saved);
    m_selectionAnchorIndex = anchor;
    reloadSelectionContent();
    if (saved->empty())
        return;
    setScrollToClipboardIndex(saved->back());
    showPageContaining(saved->back());
}

void ContentViewModel::scheduleHistorySearchRefresh()
{
    const std::optional<QUuid> token = m_historySearch->beginActiveRefresh();
    if (!token)
        return;
    Platform::mainScheduler().post([self = QPointer(this), token = *token] {
        // A later refresh or a query change supersedes this one.
        if (!self || !self->m_historySearch->isActiveRefreshCurrent(token))
            return;
        self->m_historySearch->endActiveRefresh(token);
        const auto result = self->m_historySearch->applyFilter(self->historySearchSnapshot(), true, std::nullopt);
        self->reselectAfterFilterChange(result.topHit, result.noMatch);
        self->setClipboardHistoryPage(self->clampedClipboardHistoryPage(self->visibleHistoryCount()));
        Q_EMIT self->historyFilterChanged();
    });
}

void ContentViewModel::reselectAfterFilterChange(OptionalIndex topHit, bool nothingMatched)
{
    if (topHit)
        selectClipboardItem(*topHit, false, false, true);
    else if (nothingMatched)
        setSelectedClipboardIndicesInOrder({});
}

bool ContentViewModel::hasNextClipboardHistoryPage(int count) const
{
    return count > 0 && clampedClipboardHistoryPage(count) < HistoryPaging::lastPage(count);
}

void ContentViewModel::goToNextClipboardHistoryPage(int count)
{
    setClipboardHistoryPage(std::min(m_clipboardHistoryPage + 1, HistoryPaging::lastPage(count)));
}

QString ContentViewModel::clipboardHistoryPageLabel(int count) const
{
    return HistoryPaging::label(m_clipboardHistoryPage, count);
}

HistoryIndices ContentViewModel::currentPageHistoryIndices() const
{
    const int count = visibleHistoryCount();
    const HistoryPaging::Range range = HistoryPaging::rows(m_clipboardHistoryPage, count);
    if (range.start == range.end)
        return {};
    return m_historySearch->visibleHistoryIndices(range.start, range.end);
}

OptionalIndex ContentViewModel::displayNumber(int historyIndex) const
{
    const int length = int(m_clipboardHistorySnapshot.size());
    if (historyIndex < 0 || historyIndex >= length)
        return std::nullopt;
    if (m_historySearch->appliedQuery().isEmpty())
        return length - historyIndex;
    const std::optional<int> position = m_historySearch->position(historyIndex, length);
    return position ? OptionalIndex(visibleHistoryCount() - *position) : std::nullopt;
}

void ContentViewModel::showPageContaining(int historyIndex)
{
    const std::optional<int> position = m_historySearch->position(historyIndex, int(m_clipboardHistorySnapshot.size()));
    if (position)
        setClipboardHistoryPage(HistoryPaging::pageOf(*position, visibleHistoryCount()));
}

// Request execution.

QCoro::Task<> ContentViewModel::runRequest(PendingSubmission request, AppSettings::CustomProvider vendor, quint64 generation,
                                           std::shared_ptr<CancelHandle> cancel)
{
    QPointer self(this);
    ProviderServices& services = ProviderServices::shared();
    TransformResult result;
    std::exception_ptr failure;
    try {
        if (request.provider == AppSettings::AIProvider::customKey)
            result = co_await services.transformText(vendor, request.updatedText, request.prompt, request.contextItems, cancel);
        else
            result = co_await services.transformTextLocally(request.updatedText, request.prompt, request.contextItems,
                                                            beginLocalRequest(request.contextItems, generation), cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    // Stopped, or a newer request runs: this one has ended already.
    if (!self || !m_currentPromptTask.isCurrent(generation))
        co_return;
    if (failure)
        handleRequestFailure(failure, request);
    else
        finishRequest(result.text, result.isCutOff, request.resultDestination);
}

ProviderServices::LocalHandlers ContentViewModel::beginLocalRequest(const std::optional<ClipboardItems>& contextItems,
                                                                    quint64 generation)
{
    const QString modelId = localModelId(contextItems);
    ProviderServices& services = ProviderServices::shared();
    beginLocalModelRun(modelId, services.downloadedBytes(modelId));
    fetchRemoteModelSize(modelId, generation);
    const QPointer self(this);
    ProviderServices::LocalHandlers handlers;
    // Reports come for every chunk that arrives, and the bytes on disk take a walk through the
    // model's folder: the walk runs on the utility pool, one at a time, and the reports that come
    // meanwhile fold into the newest, which is applied with the bytes of that walk.
    auto newest = std::make_shared<std::optional<DownloadProgress>>();
    auto walking = std::make_shared<bool>(false);
    handlers.progress = [self, modelId, generation, &services, newest, walking](const DownloadProgress& progress) {
        Platform::mainScheduler().post([self, progress, modelId, generation, &services, newest, walking] {
            *newest = progress;
            if (std::exchange(*walking, true))
                return;
            Platform::utilityPool().start([self, modelId, generation, &services, newest, walking] {
                const qint64 bytes = services.downloadedBytes(modelId);
                Platform::mainScheduler().post([self, modelId, generation, bytes, newest, walking] {
                    *walking = false;
                    const std::optional<DownloadProgress> report = std::exchange(*newest, std::nullopt);
                    if (report && self && self->m_currentPromptTask.isCurrent(generation))
                        self->updateLocalModelDownloadProgress(*report, modelId, bytes);
                });
            });
        });
    };
    handlers.modelReady = [self, generation] {
        Platform::mainScheduler().post([self, generation] {
            if (self && self->m_currentPromptTask.isCurrent(generation))
                self->resetLocalModelLoadingIndicator();
        });
    };
    return handlers;
}

QCoro::Task<> ContentViewModel::fetchRemoteModelSize(QString modelId, quint64 generation)
{
    QPointer self(this);
    ProviderServices& services = ProviderServices::shared();
    const std::optional<qint64> size = co_await services.remoteModelSize(modelId);
    if (!size || !self || !m_currentPromptTask.isCurrent(generation) || m_localModelDownloadModelId != modelId)
        co_return;
    m_localModelTotalBytes = size;
    updateLocalModelTotalBytes(services.downloadedBytes(modelId));
}

void ContentViewModel::finishRequest(const QString& result, bool truncated, const PromptResultDestination& destination)
{
    if (!truncated || !result.isEmpty()) {
        if (const auto index = destination.originalClipboardItemIndex()) {
            writeResult(result, *index);
        } else {
            QStringList versions = m_updatedTextHistory;
            versions << result;
            setUpdatedTextHistory(newestVersions(versions));
            setUpdatedTextHistoryIndex(int(m_updatedTextHistory.size()) - 1);
            setUpdatedContent(result);
            cacheUpdatedContentForSelection();
        }
    }
    if (truncated)
        setErrorMessage(QString::fromLatin1(cutOffMessage));
    endRequest();
}

void ContentViewModel::handleRequestFailure(std::exception_ptr error, const PendingSubmission& request)
{
    endRequest();
    restoreSubmittedPrompt(request);
    try {
        std::rethrow_exception(error);
    } catch (const ProviderError& failure) {
        if (request.provider == AppSettings::AIProvider::customKey
            && (failure.kind() == ProviderError::Kind::apiKeyNotSet || failure.kind() == ProviderError::Kind::modelNotSelected)) {
            setShowSettings(true);
            return;
        }
        setErrorMessage(failure.errorDescription());
    } catch (const std::exception& failure) {
        setErrorMessage(QString::fromUtf8(failure.what()));
    }
}

void ContentViewModel::stopProcessing()
{
    const std::optional<PendingSubmission> request = m_currentPromptTask.isRunning() ? m_runningRequest : std::nullopt;
    m_currentPromptTask.cancel();
    endRequest();
    // A stopped request ends as a cancelled one: silently, with a submission's prompt back.
    if (request)
        restoreSubmittedPrompt(*request);
}

void ContentViewModel::endRequest()
{
    // Whatever the request still has under way (a transfer, a download, a generation) stops.
    if (const std::shared_ptr<CancelHandle> cancel = std::exchange(m_runningRequestCancel, nullptr))
        cancel->cancel();
    m_runningRequest.reset();
    setLocalModelDownloadProgress(std::nullopt);
    m_localModelDownloadModelId.reset();
    m_localModelTotalBytes.reset();
    resetLocalModelLoadingIndicator();
    m_currentPromptTask.cancel();
    setIsProcessing(false);
}

void ContentViewModel::restoreSubmittedPrompt(const PendingSubmission& request)
{
    if (request.kind == PendingSubmissionKind::submit && !m_suppressNextPromptInputRestore)
        setInputText(request.prompt);
    m_suppressNextPromptInputRestore = false;
}

// Side panels and drafts.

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
    setHistorySearchQuery({});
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
    if (m_sidePanelMode != mode || !text)
        return std::nullopt;
    const auto insertInto = [&](const QString& draft, void (ContentViewModel::*store)(const QString&)) {
        const DraftInsertion insertion = DraftInsertion::insert(draft, *text, range);
        (this->*store)(insertion.draft);
        return insertion.caret;
    };
    switch (mode) {
    case SidePanelMode::note:
        return insertInto(m_noteDraftText, &ContentViewModel::setNoteDraftText);
    case SidePanelMode::clipboardEditor:
        return insertInto(m_clipboardEditorDraftText, &ContentViewModel::setClipboardEditorDraftText);
    case SidePanelMode::updatedResult:
        return insertInto(m_updatedResultDraftText, &ContentViewModel::setUpdatedResultDraftText);
    case SidePanelMode::detail:
        break;
    }
    return std::nullopt;
}

std::optional<TextRange> ContentViewModel::insertClipboardItemIntoNoteDraft(int index, TextRange range)
{
    return insertIntoDraft(SidePanelMode::note, clipboardItemText(index), range);
}

std::optional<TextRange> ContentViewModel::insertSelectedItemsIntoNoteDraft(TextRange range)
{
    return insertIntoDraft(SidePanelMode::note, joinedTexts(selectedItemTexts()), range);
}

std::optional<TextRange> ContentViewModel::insertClipboardItemIntoClipboardEditorDraft(int index, TextRange range)
{
    return insertIntoDraft(SidePanelMode::clipboardEditor, clipboardItemText(index), range);
}

std::optional<TextRange> ContentViewModel::insertSelectedItemsIntoClipboardEditorDraft(TextRange range)
{
    return insertIntoDraft(SidePanelMode::clipboardEditor, joinedTexts(selectedItemTexts()), range);
}

std::optional<TextRange> ContentViewModel::insertClipboardItemIntoUpdatedResultDraft(int index, TextRange range)
{
    return insertIntoDraft(SidePanelMode::updatedResult, clipboardItemText(index), range);
}

std::optional<TextRange> ContentViewModel::insertSelectedItemsIntoUpdatedResultDraft(TextRange range)
{
    return insertIntoDraft(SidePanelMode::updatedResult, joinedTexts(selectedItemTexts()), range);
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
    setHistorySearchQuery({});
    selectClipboardItem(*index, false, false, true);
    setSidePanelMode(SidePanelMode::detail);
}

bool ContentViewModel::discardEmptyClipboardDraft()
{
    if (!m_emptyClipboardDraftIndex)
        return false;
    OptionalIndex candidate;
    if (m_selectedClipboardIndicesInOrder.size() == 1 && isBlankTextItem(m_selectedClipboardIndicesInOrder.front()))
        candidate = m_selectedClipboardIndicesInOrder.front();
    else if (isBlankTextItem(*m_emptyClipboardDraftIndex))
        candidate = m_emptyClipboardDraftIndex;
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

bool ContentViewModel::isRequestUnderWay() const { return m_isProcessing || m_isCheckingProvider; }

// On-device model indicators.

void ContentViewModel::beginLocalModelRun(const QString& modelId, qint64 downloadedBytes)
{
    m_lastLocalProgressDownloadedBytes = downloadedBytes;
    m_lastLocalProgressTime.reset();
    m_localModelTotalBytes.reset();
    m_localModelDownloadModelId = modelId;
    // A model that is ready sooner never shows the indicator.
    postTask(m_localLoadingDelayTask, std::chrono::milliseconds(localModelLoadingDelayMs),
             [this](quint64) { setLocalModelLoading(true); });
}

void ContentViewModel::resetLocalModelLoadingIndicator()
{
    m_localLoadingDelayTask.cancel();
    setLocalModelLoading(false);
}

void ContentViewModel::updateLocalModelDownloadProgress(const DownloadProgress& progress, const QString& modelId,
                                                        qint64 downloadedBytes)
{
    if (m_localModelDownloadModelId != modelId)
        return;
    if (progress.totalUnitCount == 0 || progress.fractionCompleted() >= 1.0) {
        setLocalModelDownloadProgress(std::nullopt);
        return;
    }
    // A total below 1 KiB is no byte count.
    const bool unitsAreBytes = progress.totalUnitCount >= 1024;
    qint64 received = downloadedBytes;
    if (received == 0) {
        if (m_localModelTotalBytes && *m_localModelTotalBytes >= 1)
            received = qint64(progress.fractionCompleted() * double(*m_localModelTotalBytes));
        else
            received = unitsAreBytes ? progress.completedUnitCount : 0;
    }
    const qint64 total = m_localModelTotalBytes.value_or(unitsAreBytes ? progress.totalUnitCount : 0);
    const qint64 completed = total > 0 ? std::min(total, std::max<qint64>(received, 0)) : std::max<qint64>(received, 0);

    // Our download reports no throughput: the speed comes from the bytes between two reports.
    std::optional<double> speed;
    const TimePoint now = Platform::clock().now();
    if (m_lastLocalProgressTime) {
        const double elapsed = std::chrono::duration<double>(now - *m_lastLocalProgressTime).count();
        if (elapsed > 0.1 && completed >= m_lastLocalProgressDownloadedBytes)
            speed = double(completed - m_lastLocalProgressDownloadedBytes) / elapsed;
    }
    m_lastLocalProgressDownloadedBytes = completed;
    m_lastLocalProgressTime = now;
    std::optional<double> secondsLeft;
    if (speed && *speed > 0 && total >= 1 && completed < total)
        secondsLeft = double(total - completed) / *speed;
    setLocalModelDownloadProgress(LocalModelDownloadProgressInfo { completed, total, speed, secondsLeft });
}

void ContentViewModel::updateLocalModelTotalBytes(qint64 downloadedBytes)
{
    if (!m_localModelDownloadProgress || !m_localModelTotalBytes || *m_localModelTotalBytes < 1)
        return;
    const qint64 total = *m_localModelTotalBytes;
    const qint64 completed = std::min(total, std::max<qint64>(downloadedBytes, 0));
    const std::optional<double> speed = m_localModelDownloadProgress->bytesPerSecond;
    std::optional<double> secondsLeft = m_localModelDownloadProgress->estimatedSecondsRemaining;
    if (speed && *speed > 0 && downloadedBytes < total)
        secondsLeft = double(total - completed) / *speed;
    setLocalModelDownloadProgress(LocalModelDownloadProgressInfo { completed, total, speed, secondsLeft });
}

// Paste road.

namespace {

bool isTrusted() { return Platform::accessibility().isTrusted(); }

// The shell's paste, or none without a shell.
bool pasteToTarget()
{
    PasteAutomation* automation = PasteAutomation::shared();
    return automation && automation->pasteToTarget();
}

} // namespace

void ContentViewModel::pasteResult(bool asPlainText, const std::optional<ClipboardItems>& items)
{
    if (!isTrusted()) {
        Platform::mainScheduler().post([self = QPointer(this)] {
            if (self)
                self->setShowPermissionModal(true);
        });
        return;
    }
    if (PasteAutomation* automation = PasteAutomation::shared())
        automation->prepareForPaste();
    if (items) {
        pasteItemsSequentially(*items, asPlainText);
        return;
    }
    // A result is pasted as it reads, never with formatting.
    if (!m_updatedContent.isEmpty()) {
        pastePlainText(m_updatedContent);
        finishPaste();
        return;
    }
    const ClipboardItems list = itemsForPaste();
    if (!m_multiSelectionPreviewItems.empty()) {
        pasteItemsSequentially(list, asPlainText);
        return;
    }
    if (list.empty()) {
        pastePlainText(m_originalText);
        finishPaste();
        return;
    }
    // Only the grabbed text: pasted with its flavours unless plain text was asked for.
    if (isTrusted()) {
        ClipboardRichText::write(m_grabbedText, asPlainText ? std::nullopt : m_grabbedRichText, Platform::pasteboard());
        pasteToTarget();
    }
    finishPaste();
}

void ContentViewModel::pastePlainText(const QString& text)
{
    // An empty paste would only wipe what the user has on the clipboard.
    if (!isTrusted() || text.isEmpty())
        return;
    PasteboardItem item;
    item.setString(PasteboardType::string, text);
    Platform::pasteboard().writeItem(item);
    pasteToTarget();
}

ClipboardItems ContentViewModel::itemsForPaste() const
{
    ClipboardItems items;
    if (!m_grabbedText.trimmed().isEmpty())
        items.emplace_back(m_grabbedText, m_grabbedRichText);
    items.insert(items.end(), m_multiSelectionPreviewItems.begin(), m_multiSelectionPreviewItems.end());
    return items;
}

bool ContentViewModel::canPasteSelectionDirectly() const
{
    const ClipboardItems items = itemsForPaste();
    return m_inputText.trimmed().isEmpty() && m_updatedContent.isEmpty()
        && std::any_of(items.begin(), items.end(), [](const ClipboardItem& item) { return item.isText(); });
}

void ContentViewModel::pasteItemsSequentially(const ClipboardItems& items, bool asPlainText)
{
    const auto start = [self = QPointer(this), items, asPlainText](const PasteAction::ImageData& images) {
        if (!self)
            return;
        auto actions = std::make_shared<const std::vector<PasteAction>>(PasteAction::plan(items, images, asPlainText));
        self->pasteAction(0, std::move(actions), items);
    };
    const PasteAction::ImageFiles files = PasteAction::imageFiles(items);
    if (files.empty()) {
        start({});
        return;
    }
    // Every file is read in one pass off the main thread before the first paste.
    Scheduler* main = &Platform::mainScheduler();
    Platform::utilityPool().start([files, main, start] {
        const PasteAction::ImageData images = PasteAction::readImageFiles(files);
        main->post([start, images] { start(images); });
    });
}

void ContentViewModel::pasteAction(std::size_t position, std::shared_ptr<const std::vector<PasteAction>> actions,
                                   ClipboardItems items)
{
    if (position >= actions->size()) {
        m_clipboardManager.reorderHistory(items, false);
        finishPaste();
        return;
    }
    Pasteboard& pasteboard = Platform::pasteboard();
    const PasteAction& action = (*actions)[position];
    action.write(pasteboard);
    // Our own write: the watcher records nothing for it.
    m_clipboardManager.setLastChangeCount(pasteboard.changeCount());
    const qint64 fetchesBefore = pasteboard.fetchCount();
    const bool posted = pasteToTarget();
    if (position + 1 == actions->size()) {
        m_clipboardManager.reorderHistory(items, false);
        finishPaste();
        return;
    }
    // A refused paste is never fetched: only its pause is waited.
    const qint64 fetches = posted ? fetchesBefore : -1;
    const std::chrono::milliseconds pause = action.pause();
    Platform::mainScheduler().postAfter(pause, [self = QPointer(this), position, actions, items, fetches, pause] {
        if (self)
            self->awaitFetch(position + 1, actions, items, fetches, pause);
    });
}

void ContentViewModel::awaitFetch(std::size_t position, std::shared_ptr<const std::vector<PasteAction>> actions,
                                  ClipboardItems items, qint64 fetchesBefore, std::chrono::milliseconds waited)
{
    // The target reads the clipboard some time after the key: replacing it sooner would paste the next item.
    if (fetchesBefore < 0 || Platform::pasteboard().fetchCount() != fetchesBefore || waited >= fetchPatience) {
        pasteAction(position, std::move(actions), std::move(items));
        return;
    }
    Platform::mainScheduler().postAfter(fetchLookInterval, [self = QPointer(this), position, actions, items, fetchesBefore, waited] {
        if (self)
            self->awaitFetch(position, actions, items, fetchesBefore, waited + fetchLookInterval);
    });
}

void ContentViewModel::finishPaste()
{
    Platform::mainScheduler().post([self = QPointer(this)] {
        if (self)
            self->resetAfterPaste();
    });
}

void ContentViewModel::resetAfterPaste()
{
    if (m_loadedStateOwner) {
        m_promptTextCache.insert(*m_loadedStateOwner, m_inputText);
        cacheUpdatedContentForSelection();
    }
    setGrabbedText({});
    setGrabbedRichText(std::nullopt);
    m_grabbedTextOwnsOriginalContext = false;
    setSelectedClipboardIndicesInOrder({});
    m_selectionAnchorIndex.reset();
    m_loadedStateOwner.reset();
    m_currentClipboardItem.reset();
    setMultiSelectionPreviewItems({});
    setOriginalText({});
    setUpdatedContent({});
    setInputText({});
    setUpdatedTextHistory({});
    setUpdatedTextHistoryIndex(0);
    setErrorMessage(std::nullopt);
}

void ContentViewModel::removePromptSuggestion(const QString& prompt)
{
    m_promptHistoryManager.remove(prompt);
    QStringList suggestions = m_promptSuggestions;
    suggestions.removeAll(prompt);
    setPromptSuggestions(suggestions);
}
