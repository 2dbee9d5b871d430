// ContentViewModel: its state, construction and subscriptions, the first-launch steps, the pin, and
// the prompt field's suggestions and the questions a fresh show puts away.

#include "ContentViewModel.h"

#include "History/ClipboardManager.h"
#include "History/PromptHistoryManager.h"
#include "Model/VisionMetadataChanges.h"
#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Model/FocusManager.h"
#include "Platform/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QPointer>
#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

// Both parts receive the view model as their host before its state fields, declared after them,
// are constructed. Their constructors may keep the reference but must not call the host yet.
ContentViewModel::ContentViewModel(QObject* parent)
    : QObject(parent)
    , m_clipboardManager(ClipboardManager::shared())
    , m_focusManager(FocusManager::shared())
    , m_promptHistoryManager(PromptHistoryManager::shared())
    , m_historySearch(*this)
    , m_requests(*this)
{
    AppSettings::sanitizeStoredSettings();
    // Must be set before the permission check at the end, which stays quiet while this sheet is
    // up.
    setShowHotkeySetupModal(!AppSettingsStore::shared().hotkeyOnboardingCompleted());
    // This setter also runs the snapshot observer, at a moment when the mirrors of IDs, dates,
    // pins, notes and sources are still empty.
    setClipboardHistorySnapshot(m_clipboardManager.history());
    // Assigned directly because the IDs have no change signal.
    m_clipboardHistoryIDSnapshot = m_clipboardManager.modelIDs();
    setClipboardHistoryDateSnapshot(m_clipboardManager.historyDates());
    setClipboardHistoryPinnedSnapshot(m_clipboardManager.historyPinnedStates());
    setClipboardHistoryNoteSnapshot(m_clipboardManager.historyNotes());
    setClipboardHistorySourceContextSnapshot(m_clipboardManager.historySourceContexts());
    m_clipboardDisplayCache.clear();
    m_historySearch.markContentDirty();
    m_requests.loadPersistedSelectionCache();
    subscribeToChanges();
    checkAccessibilityPermission();
}

ContentViewModel::~ContentViewModel() = default;

// In the setters built on assign, the field already holds the new value when the signal goes out,
// and an equal value sends none, so a two-way binding settles instead of looping.
void ContentViewModel::setOriginalText(const QString& value) { assign(m_originalText, value, &ContentViewModel::originalTextChanged); }
void ContentViewModel::setMultiSelectionPreviewItems(const ClipboardItems& value) { assign(m_multiSelectionPreviewItems, value, &ContentViewModel::multiSelectionPreviewItemsChanged); }
void ContentViewModel::setInputText(const QString& value) { assign(m_inputText, value, &ContentViewModel::inputTextChanged); }
void ContentViewModel::setPromptSuggestions(const QStringList& value) { assign(m_promptSuggestions, value, &ContentViewModel::promptSuggestionsChanged); }
void ContentViewModel::setClipboardHistorySnapshot(const HistoryItems& value) { replaceClipboardHistorySnapshot(value); }
std::optional<HistoryItems> ContentViewModel::replaceClipboardHistorySnapshot(HistoryItems value)
{
    // The old list is moved out rather than overwritten, because the comparison, the observer and
    // the return value below all need it.
    HistoryItems previous = std::exchange(m_clipboardHistorySnapshot, std::move(value));
    const bool changed = previous != m_clipboardHistorySnapshot;
    // Directly connected slots run here, before the observer has reacted to the new list.
    if (changed)
        Q_EMIT clipboardHistorySnapshotChanged();
    // Called for an equal list too, so a refresh that changes nothing still reaches the observer.
    // It must come before the return, which moves `previous` away.
    clipboardHistorySnapshotDidChange(previous);
    return changed ? std::optional(std::move(previous)) : std::nullopt;
}
void ContentViewModel::setClipboardHistoryDateSnapshot(const HistoryDates& value) { assign(m_clipboardHistoryDateSnapshot, value, &ContentViewModel::clipboardHistoryDateSnapshotChanged); }
void ContentViewModel::setClipboardHistoryPinnedSnapshot(const PinnedStates& value) { assign(m_clipboardHistoryPinnedSnapshot, value, &ContentViewModel::clipboardHistoryPinnedSnapshotChanged); }
void ContentViewModel::setClipboardHistoryNoteSnapshot(const QStringList& value) { assign(m_clipboardHistoryNoteSnapshot, value, &ContentViewModel::clipboardHistoryNoteSnapshotChanged); }
void ContentViewModel::setClipboardHistorySourceContextSnapshot(const SourceContexts& value) { assign(m_clipboardHistorySourceContextSnapshot, value, &ContentViewModel::clipboardHistorySourceContextSnapshotChanged); }
void ContentViewModel::setShowSettings(bool value) { assign(m_showSettings, value, &ContentViewModel::showSettingsChanged); }
void ContentViewModel::setShowPermissionModal(bool value)
{
    // A test made before the user put the sheet away must not bring it back.
    if (!value)
        m_permissionSheetTask.cancel();
    // The cancel above does not depend on a change here: with the sheet still waiting to appear,
    // the flag is already false and assign does nothing.
    assign(m_showPermissionModal, value, &ContentViewModel::showPermissionModalChanged);
}
void ContentViewModel::setShowHotkeySetupModal(bool value) { assign(m_showHotkeySetupModal, value, &ContentViewModel::showHotkeySetupModalChanged); }
void ContentViewModel::setShowTextSideEditorEscapeConfirmation(bool value) { assign(m_showTextSideEditorEscapeConfirmation, value, &ContentViewModel::showTextSideEditorEscapeConfirmationChanged); }
void ContentViewModel::setHasPermission(bool value) { assign(m_hasPermission, value, &ContentViewModel::hasPermissionChanged); }
void ContentViewModel::setGrabbedText(const QString& value) { assign(m_grabbedText, value, &ContentViewModel::grabbedTextChanged); }
void ContentViewModel::setGrabbedRichText(const OptionalRichText& value) { assign(m_grabbedRichText, value, &ContentViewModel::grabbedRichTextChanged); }
void ContentViewModel::setSelectedClipboardIndicesInOrder(const HistoryIndices& value)
{
    // Copied first, since assign overwrites the field and the observer needs the selection that
    // was left.
    const HistoryIndices previous = m_selectedClipboardIndicesInOrder;
    assign(m_selectedClipboardIndicesInOrder, value, &ContentViewModel::selectedClipboardIndicesInOrderChanged);
    // Runs after the signal and also when the list is unchanged, in which case `previous` equals
    // the current selection.
    selectedClipboardIndicesDidChange(previous);
}
void ContentViewModel::setScrollToClipboardIndex(OptionalIndex value) { assign(m_scrollToClipboardIndex, value, &ContentViewModel::scrollToClipboardIndexChanged); }

void ContentViewModel::postTask(CancellableTask& task, std::chrono::milliseconds delay,
                                std::function<void(quint64)> work)
{
    // Starting the task again outdates the token of the work posted before, so of several quick
    // calls on one task only the last one's work runs.
    const quint64 token = task.start();
    // `task` is captured by reference and `work` may hold a plain `this`, so the task must be a
    // member of this view model.
    Platform::mainScheduler().postAfter(delay, [self = QPointer(this), &task, token, work = std::move(work)] {
        // The pointer test has to come first: once the view model is gone, `task` dangles as well.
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
    followVisionMetadata();
    subscribeToOwnTexts();
}

void ContentViewModel::subscribeToClipboardManager()
{
    ClipboardManager& manager = m_clipboardManager;
    connect(&manager, &ClipboardManager::historyChanged, this, [this] {
        // The number is taken when the signal arrives and compared on delivery. Three changes in
        // one turn post 1, 2 and 3; by then the count is 3, so the first two return and a single
        // refresh covers them all.
        Platform::mainScheduler().post([self = QPointer(this), change = ++m_historyChangeCount] {
            // A later change has its own delivery coming.
            if (self && change == self->m_historyChangeCount)
                self->refreshHistorySnapshots(true);
        });
    });
    // Pins are passed as no search metadata, unlike the notes and source contexts below.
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
        // The list is copied at the time of the signal, not read on delivery. There is no counter
        // as for the history: two changes in one turn arrive as two lists, in order, and the
        // mirror ends on the later one.
        Platform::mainScheduler().post([self = QPointer(this), delivered = (manager.*read)(), mirror, store, isSearchMetadata] {
            // The setter would ignore an equal list by itself, but the search would still be told;
            // returning here spares it that.
            if (!self || delivered == (*self).*mirror)
                return;
            ((*self).*store)(delivered);
            // Comes after the store, so a search that reads the mirror finds the new list.
            self->m_historySearch.historyListChanged(isSearchMetadata);
        });
    });
}

void ContentViewModel::followVisionMetadata()
{
    connect(&VisionMetadataChanges::shared(), &VisionMetadataChanges::changed, this, [this] {
        Platform::mainScheduler().post([self = QPointer(this)] {
            if (self)
                self->m_historySearch.visionMetadataChanged();
        });
    });
}

void ContentViewModel::subscribeToOwnTexts()
{
    // Suggestions follow the prompt field once typing pauses for 100 ms.
    connect(this, &ContentViewModel::inputTextChanged, this, [this] {
        // Each edit restarts the wait: edits at 0, 60 and 120 ms give one lookup, at about 220 ms,
        // for the text of the last one.
        postTask(m_promptSuggestionsDebounce, 100ms, [this, text = m_inputText](quint64) {
            setPromptSuggestions(m_promptHistoryManager.suggestions(text, 5));
        });
    });
    connect(&m_promptHistoryManager, &PromptHistoryManager::historyChanged, this, [this] {
        // No pause is needed here, and the prompt field is read on delivery, so the suggestions
        // fit what it holds by then.
        Platform::mainScheduler().post([self = QPointer(this)] {
            if (self)
                self->setPromptSuggestions(self->m_promptHistoryManager.suggestions(self->m_inputText, 5));
        });
    });
}

void ContentViewModel::checkAccessibilityPermission()
{
    const bool trusted = Platform::accessibility().isTrusted();
    // Published before the early return, so a granted trust reaches the views too.
    setHasPermission(trusted);
    // While the hot-key sheet is up nothing is scheduled; completeHotkeySetup runs this check
    // again once that sheet is gone.
    if (m_showHotkeySetupModal || trusted)
        return;
    // The sheet appears half a second later, unless the desktop portal, which answers a moment
    // after start, let us type by then. The start and the panel's first showing both test: one
    // showing is due at a time.
    postTask(m_permissionSheetTask, 500ms, [this](quint64) {
        // Asks again because the first answer is half a second old. A second failed check restarts
        // the wait: checks at 0 and 200 ms bring the sheet at about 700 ms, once.
        if (!Platform::accessibility().isTrusted())
            setShowPermissionModal(true);
    });
}

void ContentViewModel::completeHotkeySetup(const GlobalHotkey& hotkey)
{
    // An invalid choice becomes the default-constructed hot key, and either one is normalized
    // before it is stored.
    const GlobalHotkey key = (hotkey.isValid() ? hotkey : GlobalHotkey()).normalized();
    AppSettingsStore& settings = AppSettingsStore::shared();
    settings.setGlobalHotkeyKeyCode(key.keyCode);
    settings.setGlobalHotkeyModifiers(key.modifiers);
    settings.setHotkeyOnboardingCompleted(true);
    // Sent only after the key code, modifiers and onboarding flag are all stored, so a listener
    // that reads the settings never meets half of the new hot key.
    Q_EMIT hotkeyConfigurationChanged();
    // Has to precede the check below, which would return early with the sheet still marked as
    // shown.
    setShowHotkeySetupModal(false);
    checkAccessibilityPermission();
}

void ContentViewModel::toggleWindowPinning()
{
    // The stored setting is the only state flipped here; it is written before the signal so that
    // listeners read the new value.
    AppSettings::setMainWindowPinned(!AppSettings::isMainWindowPinned());
    Q_EMIT windowPinningChanged();
}

// The prompt field and the questions.

void ContentViewModel::dismissPromptsAndAlerts(bool clearQueryOnly)
{
    m_requests.dismissQuestions();
    setShowTextSideEditorEscapeConfirmation(false);
    // Either the query alone is emptied or the whole search is reset.
    if (clearQueryOnly)
        m_historySearch.setQuery({});
    else
        m_historySearch.reset();
    // Looked up at once for the text now in the field, without the typing pause, so the panel does
    // not open on an outdated list.
    setPromptSuggestions(m_promptHistoryManager.suggestions(m_inputText, 5));
}

void ContentViewModel::removePromptSuggestion(const QString& prompt)
{
    m_promptHistoryManager.remove(prompt);
    // Edits a copy: changing the field in place would leave assign nothing to compare, and no
    // signal would go out. A prompt that is not in the list leaves the copy equal, and the setter
    // stays silent.
    QStringList suggestions = m_promptSuggestions;
    suggestions.removeAll(prompt);
    setPromptSuggestions(suggestions);
}

bool ContentViewModel::canClearOriginal() const
{
    // An image can be loaded while every text is empty, so it is looked for separately. An item
    // without an image is skipped before its medium image is asked for.
    const bool loadedImage = std::any_of(m_multiSelectionPreviewItems.begin(), m_multiSelectionPreviewItems.end(),
                                         [](const ClipboardItem& item) { return item.image() && item.image()->hasMediumImage(); });
    // A running request overrules everything else. Otherwise one source is enough: a selection of
    // just row 3 with all texts empty gives true. The texts are tested for being empty, not blank,
    // so a single space counts as content.
    return !m_requests.isProcessing()
        && (!m_originalText.isEmpty() || loadedImage || !m_requests.updatedContent().isEmpty()
            || !m_selectedClipboardIndicesInOrder.empty() || !m_grabbedText.isEmpty());
}
