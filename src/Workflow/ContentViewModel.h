#pragma once

#include "CancellableTask.h"
#include "ClipboardSelectionKey.h"
#include "LocalModelIndicator.h"
#include "PanelFocus.h"
#include "PasteAction.h"
#include "PersistedSelectionCache.h"
#include "SideEditorDrafts.h"
#include "HistorySearch.h"
#include "TextRange.h"
#include "AI/ProviderServices.h"
#include "Model/AppSettings.h"
#include "Model/ClipboardItem.h"
#include "Model/ClipboardItemDisplay.h"
#include "Model/ClipboardRichText.h"
#include "Model/ClipboardSourceContext.h"
#include "Model/GlobalHotkey.h"
#include "Platform/Clock.h"

#include <QHash>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <deque>
#include <vector>

class ClipboardManager;
class FocusManager;
class PasteAutomation;
class PromptHistoryManager;

using ClipboardItems = std::vector<ClipboardItem>;
// The history's mirror keeps the history's own containers (oldest first).
using HistoryItems = std::deque<ClipboardItem>;
using HistoryIDs = std::deque<QUuid>;
using HistoryDates = std::deque<TimePoint>;
using PinnedStates = std::vector<bool>;
using SourceContexts = std::deque<SharedSourceContext>;
using HistoryIndices = std::vector<int>;
using OptionalIndex = std::optional<int>;
using OptionalText = std::optional<QString>;
using OptionalRichText = std::optional<ClipboardRichText>;

// The state of the text-fixing workflow: the grabbed text, the mirror of the clipboard history
// that the main window lists, the selected entries, the prompt, the request with its result
// versions and caches, the side panels and every sheet and alert flag. The history search and the
// on-device model's indicator are parts of their own that it owns and wires. One instance lives
// for the whole run; the shell, both panels and the settings window share it. It follows the clipboard
// history, the prompt history and two notifications on later turns of the main loop, so a change
// never re-enters the code that made it. Main thread only.
class ContentViewModel : public QObject, private HistorySearch::Host {
    Q_OBJECT
    Q_PROPERTY(QString updatedContent READ updatedContent WRITE setUpdatedContent NOTIFY updatedContentChanged)
    Q_PROPERTY(QString originalText READ originalText WRITE setOriginalText NOTIFY originalTextChanged)
    Q_PROPERTY(ClipboardItems multiSelectionPreviewItems READ multiSelectionPreviewItems WRITE setMultiSelectionPreviewItems NOTIFY multiSelectionPreviewItemsChanged)
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    Q_PROPERTY(QStringList promptSuggestions READ promptSuggestions WRITE setPromptSuggestions NOTIFY promptSuggestionsChanged)
    Q_PROPERTY(HistoryItems clipboardHistorySnapshot READ clipboardHistorySnapshot NOTIFY clipboardHistorySnapshotChanged)
    Q_PROPERTY(HistoryDates clipboardHistoryDateSnapshot READ clipboardHistoryDateSnapshot NOTIFY clipboardHistoryDateSnapshotChanged)
    Q_PROPERTY(PinnedStates clipboardHistoryPinnedSnapshot READ clipboardHistoryPinnedSnapshot NOTIFY clipboardHistoryPinnedSnapshotChanged)
    Q_PROPERTY(QStringList clipboardHistoryNoteSnapshot READ clipboardHistoryNoteSnapshot NOTIFY clipboardHistoryNoteSnapshotChanged)
    Q_PROPERTY(SourceContexts clipboardHistorySourceContextSnapshot READ clipboardHistorySourceContextSnapshot NOTIFY clipboardHistorySourceContextSnapshotChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing WRITE setIsProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(OptionalText errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(bool showPermissionModal READ showPermissionModal WRITE setShowPermissionModal NOTIFY showPermissionModalChanged)
    Q_PROPERTY(bool showHotkeySetupModal READ showHotkeySetupModal WRITE setShowHotkeySetupModal NOTIFY showHotkeySetupModalChanged)
    Q_PROPERTY(bool showPromptPrivacyDisclosure READ showPromptPrivacyDisclosure WRITE setShowPromptPrivacyDisclosure NOTIFY showPromptPrivacyDisclosureChanged)
    Q_PROPERTY(QString promptPrivacyDisclosureProviderName READ promptPrivacyDisclosureProviderName NOTIFY promptPrivacyDisclosureProviderNameChanged)
    Q_PROPERTY(bool showLocalImageModelWarning READ showLocalImageModelWarning WRITE setShowLocalImageModelWarning NOTIFY showLocalImageModelWarningChanged)
    Q_PROPERTY(bool showLocalModelDownloadPrompt READ showLocalModelDownloadPrompt WRITE setShowLocalModelDownloadPrompt NOTIFY showLocalModelDownloadPromptChanged)
    Q_PROPERTY(QString localModelDownloadPromptModelName READ localModelDownloadPromptModelName NOTIFY localModelDownloadPromptModelNameChanged)
    Q_PROPERTY(QString localModelDownloadPromptMessage READ localModelDownloadPromptMessage NOTIFY localModelDownloadPromptMessageChanged)
    Q_PROPERTY(bool showClipboardTextTooLongAlert READ showClipboardTextTooLongAlert WRITE setShowClipboardTextTooLongAlert NOTIFY showClipboardTextTooLongAlertChanged)
    Q_PROPERTY(QString clipboardTextTooLongAlertMessage READ clipboardTextTooLongAlertMessage NOTIFY clipboardTextTooLongAlertMessageChanged)
    Q_PROPERTY(bool showTextSideEditorEscapeConfirmation READ showTextSideEditorEscapeConfirmation WRITE setShowTextSideEditorEscapeConfirmation NOTIFY showTextSideEditorEscapeConfirmationChanged)
    Q_PROPERTY(bool hasPermission READ hasPermission NOTIFY hasPermissionChanged)
    Q_PROPERTY(QString grabbedText READ grabbedText WRITE setGrabbedText NOTIFY grabbedTextChanged)
    Q_PROPERTY(OptionalRichText grabbedRichText READ grabbedRichText NOTIFY grabbedRichTextChanged)
    Q_PROPERTY(QStringList updatedTextHistory READ updatedTextHistory WRITE setUpdatedTextHistory NOTIFY updatedTextHistoryChanged)
    Q_PROPERTY(int updatedTextHistoryIndex READ updatedTextHistoryIndex WRITE setUpdatedTextHistoryIndex NOTIFY updatedTextHistoryIndexChanged)
    Q_PROPERTY(HistoryIndices selectedClipboardIndicesInOrder READ selectedClipboardIndicesInOrder WRITE setSelectedClipboardIndicesInOrder NOTIFY selectedClipboardIndicesInOrderChanged)
    Q_PROPERTY(OptionalIndex scrollToClipboardIndex READ scrollToClipboardIndex WRITE setScrollToClipboardIndex NOTIFY scrollToClipboardIndexChanged)

public:
    using SidePanelMode = SideEditorDrafts::Mode;

    // A row preview of the history list, per history index and rendering.
    struct ClipboardDisplayCacheKey {
        int index = 0;
        bool rendersRichText = false;
        friend bool operator==(const ClipboardDisplayCacheKey&, const ClipboardDisplayCacheKey&) = default;
        friend size_t qHash(const ClipboardDisplayCacheKey& key, size_t seed = 0) { return qHashMulti(seed, key.index, key.rendersRichText); }
    };

    // One selection's result versions in memory.
    struct CachedUpdatedContent {
        QStringList history;
        int currentIndex = 0;
    };

    enum class PendingSubmissionKind { submit, regenerate };

    // Where an answer goes: into a history entry's text, or a new result version.
    class PromptResultDestination {
    public:
        static PromptResultDestination updated() { return PromptResultDestination(std::nullopt); }
        static PromptResultDestination originalClipboardItem(int index) { return PromptResultDestination(index); }
        // The history index whose text the answer replaces; none for a new result version.
        std::optional<int> originalClipboardItemIndex() const { return m_index; }

    private:
        explicit PromptResultDestination(std::optional<int> index) : m_index(index) { }
        std::optional<int> m_index;
    };

    // A request held back while a confirmation is on screen.
    struct PendingSubmission {
        PendingSubmissionKind kind;
        AppSettings::AIProvider provider;
        QString prompt;
        QString updatedText;
        std::optional<ClipboardItems> contextItems;
        PromptResultDestination resultDestination;
    };

    static constexpr int maxUpdatedTextHistoryPerSelection = 20;
    // How long the download question waits for the model hub to tell the model's size.
    static constexpr std::chrono::seconds downloadSizeWait { 3 };
    static constexpr int maxPersistedSelectionCacheEntries = 500;
    static constexpr const char* persistedSelectionCacheKey = "contentViewModel.persistedSelectionCache.v1";
    // Characters (graphemes) of the text to send, and of the whole request.
    static constexpr qsizetype maxTextToSendCharacters = 100000;
    static constexpr qsizetype maxFullPromptCharacters = 220000;
    static constexpr const char* plainErrorTitle = "Error";
    static constexpr const char* variationRequest
        = "\n\nProvide a different variation or alternative from your previous response.";
    static constexpr const char* cutOffMessage
        = "The response was cut off because the model reached its output limit, so the result may be incomplete. "
          "This often happens when a reasoning model spends its budget thinking. Try again, simplify the request, "
          "or split it into smaller parts.";

    // State and construction (ContentViewModel.cpp).
    // Takes the shared services, validates the settings, mirrors the history, loads the persisted
    // result cache, subscribes to its sources and tests the Accessibility trust.
    explicit ContentViewModel(QObject* parent = nullptr);
    ~ContentViewModel() override;

    const QString& updatedContent() const { return m_updatedContent; }
    void setUpdatedContent(const QString& value);
    const QString& originalText() const { return m_originalText; }
    void setOriginalText(const QString& value);
    const ClipboardItems& multiSelectionPreviewItems() const { return m_multiSelectionPreviewItems; }
    void setMultiSelectionPreviewItems(const ClipboardItems& value);
    const QString& inputText() const { return m_inputText; }
    void setInputText(const QString& value);
    const QStringList& promptSuggestions() const { return m_promptSuggestions; }
    void setPromptSuggestions(const QStringList& value);
    const HistoryItems& clipboardHistorySnapshot() const { return m_clipboardHistorySnapshot; }
    const HistoryDates& clipboardHistoryDateSnapshot() const { return m_clipboardHistoryDateSnapshot; }
    const HistoryIDs& clipboardHistoryIDSnapshot() const { return m_clipboardHistoryIDSnapshot; }
    const PinnedStates& clipboardHistoryPinnedSnapshot() const { return m_clipboardHistoryPinnedSnapshot; }
    const QStringList& clipboardHistoryNoteSnapshot() const { return m_clipboardHistoryNoteSnapshot; }
    const SourceContexts& clipboardHistorySourceContextSnapshot() const { return m_clipboardHistorySourceContextSnapshot; }
    // Row previews that the history list fills and reads; emptied whenever the snapshot is replaced.
    QHash<ClipboardDisplayCacheKey, ClipboardItemDisplay>& clipboardDisplayCache() { return m_clipboardDisplayCache; }
    bool isProcessing() const { return m_isProcessing; }
    void setIsProcessing(bool value);
    const OptionalText& errorMessage() const { return m_errorMessage; }
    // A message set here has the plain title and no Retry.
    void setErrorMessage(const OptionalText& value);
    // The error alert's title: "Error", or what failed.
    const QString& errorTitle() const { return m_errorTitle; }
    // Whether the failure shown may pass when the same request runs again.
    bool canRetryAfterError() const { return bool(m_retryAfterError); }
    // Clears the error and runs the failed request (or download) again, without its questions.
    void retryAfterError();
    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool value);
    bool showPermissionModal() const { return m_showPermissionModal; }
    void setShowPermissionModal(bool value);
    bool showHotkeySetupModal() const { return m_showHotkeySetupModal; }
    void setShowHotkeySetupModal(bool value);
    bool showPromptPrivacyDisclosure() const { return m_showPromptPrivacyDisclosure; }
    void setShowPromptPrivacyDisclosure(bool value);
    const QString& promptPrivacyDisclosureProviderName() const { return m_promptPrivacyDisclosureProviderName; }
    bool showLocalImageModelWarning() const { return m_showLocalImageModelWarning; }
    void setShowLocalImageModelWarning(bool value);
    bool showLocalModelDownloadPrompt() const { return m_showLocalModelDownloadPrompt; }
    void setShowLocalModelDownloadPrompt(bool value);
    const QString& localModelDownloadPromptModelName() const { return m_localModelDownloadPromptModelName; }
    // The question's text: the model, its size and the folder it goes to.
    const QString& localModelDownloadPromptMessage() const { return m_localModelDownloadPromptMessage; }
    bool showClipboardTextTooLongAlert() const { return m_showClipboardTextTooLongAlert; }
    void setShowClipboardTextTooLongAlert(bool value);
    const QString& clipboardTextTooLongAlertMessage() const { return m_clipboardTextTooLongAlertMessage; }
    bool showTextSideEditorEscapeConfirmation() const { return m_showTextSideEditorEscapeConfirmation; }
    void setShowTextSideEditorEscapeConfirmation(bool value);
    bool hasPermission() const { return m_hasPermission; }
    const QString& grabbedText() const { return m_grabbedText; }
    void setGrabbedText(const QString& value);
    const OptionalRichText& grabbedRichText() const { return m_grabbedRichText; }
    const QStringList& updatedTextHistory() const { return m_updatedTextHistory; }
    void setUpdatedTextHistory(const QStringList& value);
    int updatedTextHistoryIndex() const { return m_updatedTextHistoryIndex; }
    void setUpdatedTextHistoryIndex(int value);
    const HistoryIndices& selectedClipboardIndicesInOrder() const { return m_selectedClipboardIndicesInOrder; }
    void setSelectedClipboardIndicesInOrder(const HistoryIndices& value);
    OptionalIndex scrollToClipboardIndex() const { return m_scrollToClipboardIndex; }
    void setScrollToClipboardIndex(OptionalIndex value);

    // Unpublished state that the shell, the views and the other workflow steps read.
    bool grabbedTextOwnsOriginalContext() const { return m_grabbedTextOwnsOriginalContext; }
    const std::optional<ClipboardItem>& currentClipboardItem() const { return m_currentClipboardItem; }
    const std::set<int>& selectedClipboardIndexSet() const { return m_selectedClipboardIndexSet; }
    OptionalIndex selectionAnchorIndex() const { return m_selectionAnchorIndex; }
    void setSelectionAnchorIndex(OptionalIndex index) { m_selectionAnchorIndex = index; }
    quint64 clipboardSelectionMutationID() const { return m_clipboardSelectionMutationID; }
    const std::optional<ClipboardSelectionKey>& loadedStateOwner() const { return m_loadedStateOwner; }
    OptionalIndex emptyClipboardDraftIndex() const { return m_emptyClipboardDraftIndex; }
    const QHash<ClipboardSelectionKey, CachedUpdatedContent>& updatedTextCache() const { return m_updatedTextCache; }
    const QHash<ClipboardSelectionKey, QString>& promptTextCache() const { return m_promptTextCache; }
    const PersistedSelectionCache& persistedSelectionCache() const { return m_persistedSelectionCache; }
    const std::optional<PendingSubmission>& pendingSubmission() const { return m_pendingSubmission; }
    // The prompt of the last request, which Regenerate sends again.
    const OptionalText& lastPrompt() const { return m_lastPrompt; }
    HistorySearch& historySearch() { return m_historySearch; }
    // How the panels' views and the shell pass the keyboard between them.
    PanelFocus& panelFocus() { return m_panelFocus; }
    LocalModelIndicator& localModel() { return m_localModel; }
    SideEditorDrafts& sideEditors() { return m_sideEditors; }
    const SideEditorDrafts& sideEditors() const { return m_sideEditors; }

    // First launch (ContentViewModel.cpp).
    // Records the Accessibility trust; without it, and unless the hot-key sheet is up, the
    // permission sheet appears 0.5 s later.
    void checkAccessibilityPermission();
    // Stores the hot key chosen at first launch (the default for an invalid one) and ends the
    // onboarding.
    void completeHotkeySetup(const GlobalHotkey& hotkey);

    // The history panel's pin (ContentViewModel.cpp).
    // Flips the stored setting and tells the panels, which keep pinned panels up.
    void toggleWindowPinning();

    // Grabbed text and history changes (ContentViewModelHistoryChanges.cpp); starred entries are never deleted here.
    // Rebuilds the history mirror from the manager's current history; with `remapSelection` the
    // selection follows its entries to their new positions.
    void refreshHistorySnapshots(bool remapSelection);
    // Starts a fresh piece of work on a newly grabbed text; an empty text ends the grab.
    void applyGrabbedText(const QString& text, const OptionalRichText& richText);
    // Whether entries left the history between `oldHistory` and `newHistory`: it got shorter, or a
    // full history got a new newest entry.
    bool historyWasTrimmedAtCapacity(const HistoryItems& oldHistory, const HistoryItems& newHistory) const;
    bool isPinned(int index) const;
    // Stars or unstars the row at `index`, or the whole selection when the row belongs to a
    // selection of several entries.
    void setPinnedForSelection(int index, bool pinned);
    // Distinct unstarred entries inside the history whose notes are not blank.
    int countSelectedItemsWithNotes(const HistoryIndices& indices) const;
    // The entry's stored note, or the note editor's draft for it, is not blank.
    bool hasNoteToLose(int index) const;
    // How many notes a delete started on this row would destroy; 0 needs no confirmation.
    int deletionNeedsNoteConfirmation(int index) const;
    // Removes the selected unstarred entries and selects the entry just older than the oldest one.
    void deleteSelectedClipboardItems();
    // The row's own delete: the most recent selection stays selected under its new index.
    void deleteClipboardItem(int index);
    // A row's delete button: the whole selection when the row is one of several selected, else the row.
    void deleteRowOrSelection(int index);
    // Removes every unstarred entry and empties the selection and the search; the grab stays.
    void clearClipboardHistory();

    // Selection (ContentViewModelSelection.cpp).
    // `extendingRange` selects from the anchor to the index (Shift),
    // `toggling` adds or removes the index (Ctrl); neither selects the index alone.
    void selectClipboardItem(int index, bool extendingRange, bool toggling, bool scrollIntoView);
    // Select on the next turn, scrolled into view.
    void requestClipboardSelection(int index, bool extendingRange, bool toggling);
    // A click on a history row: back to the detail panel unless a side editor is open; Select on
    // the next turn.
    void clickClipboardItem(int index, bool extendingRange, bool toggling);
    // The click with its keys: Shift extends, Ctrl toggles, and so does a plain click on a selected row.
    void clickHistoryRow(int index, Qt::KeyboardModifiers modifiers);
    // Selects the best entry when the panel opens: the newest, or the top hit of a search. True
    // when it selected something.
    bool selectDefaultClipboardItem(bool force);
    // Makes the current selection the working state: original text, context items, prompt and results.
    void reloadSelectionContent();
    OptionalIndex singleSelectedIndex() const;
    OptionalIndex singleSelectedTextIndex() const;
    // The selected entries in click order; none when no selected index is inside the history.
    std::optional<ClipboardItems> selectedClipboardItems() const;
    QStringList selectedItemTexts() const;
    OptionalText clipboardItemText(int index) const;
    bool isBlankTextItem(int index) const;
    QString noteText(int index) const;
    bool isEditingNoteForSelection() const;
    // The source details of the row at `index`; null for none.
    SharedSourceContext clipboardHistoryRow(int index) const;

    // Side panels and drafts (ContentViewModelSidePanels.cpp).
    bool hasUnsavedSidePanelChanges() const;
    // Saving the clipboard editor's draft keeps the entry's text and drops its formatting.
    bool clipboardEditorRemovesFormatting() const;
    // Saving the clipboard editor's draft would merge another entry with the same text into it.
    bool clipboardEditorDraftMatchesOtherItem() const;
    void openNoteEditor(int index);
    void cancelNoteDraft();
    // Each commit checks the mode first, so the shell may call all three whenever the panels hide.
    void commitNoteDraft();
    void openClipboardEditor(int index);
    void openClipboardEditorForSelection();
    void cancelClipboardEditorDraft();
    // The implicit commit: never merges entries and never empties one.
    void commitClipboardEditorDraft();
    // The explicit Save: merges an entry with the same text into the edited one.
    void saveClipboardEditorDraft();
    // Writes the text as typed into the entry at `index`; a failed write leaves the editor open.
    void applyClipboardEditorDraft(const QString& text, OptionalIndex index);
    void openUpdatedResultEditor();
    void closeUpdatedResultEditor();
    void commitUpdatedResultDraft();
    void closeSidePanel();
    // History texts put into the open draft at a UTF-16 range; the caret after them, none when
    // the panel is not in that editor's mode or there is nothing to insert.
    std::optional<TextRange> insertClipboardItemIntoNoteDraft(int index, TextRange range);
    std::optional<TextRange> insertSelectedItemsIntoNoteDraft(TextRange range);
    std::optional<TextRange> insertClipboardItemIntoClipboardEditorDraft(int index, TextRange range);
    std::optional<TextRange> insertSelectedItemsIntoClipboardEditorDraft(TextRange range);
    std::optional<TextRange> insertClipboardItemIntoUpdatedResultDraft(int index, TextRange range);
    std::optional<TextRange> insertSelectedItemsIntoUpdatedResultDraft(TextRange range);
    // A blank entry made by hand, selected; a blank one made before goes first.
    void addManualClipboardItem();
    // Removes the blank entry made by hand while it is still blank; true when it removed one.
    bool discardEmptyClipboardDraft();
    // Puts a result into the history entry it was asked for.
    void writeResult(const QString& result, int index);
    // A pinned panel lost the focus: commits the open editor and drops the grab or the selection.
    void clearCurrentContext();

    // Result caches, in memory and kept across restarts (ContentViewModelResultCaches.cpp).
    // The loaded selection's versions go into the in-memory and persisted caches.
    void cacheUpdatedContentForSelection();
    static QString persistedSelectionKey(const ClipboardItems& items);
    // Drops what the caches keep for the one-entry selection of the history entry at `index`.
    void forgetPersistedSelection(int index);
    // Drops cached selections holding entries that left the history.
    void reconcilePersistedSelectionsWithHistory();

    // Prompt submission and request execution (ContentViewModelRequests.cpp).
    // A submission sends the prompt field; Regenerate the last one again, asking for a
    // variation. A request that needs a confirmation waits in `pendingSubmission` until it comes.
    void submitPrompt();
    void regenerate();
    void confirmPromptPrivacyDisclosure(bool dontAskAgain);
    void confirmLocalImageModelWarning(bool dontShowAgain);
    void confirmLocalModelDownload();
    // The download question was declined: the request waiting for it is dropped.
    void declineLocalModelDownload();
    // Downloads the on-device model's missing files (a partial download resumes) without a request;
    // it runs, reports and stops like one. Nothing happens while a request is under way.
    void downloadLocalModel(const QString& modelId);
    // The image-model warning's way to Preferences: the waiting request is dropped.
    void openSettingsInsteadOfLocalImageModel();
    // A confirmation was cancelled.
    void cancelPendingSubmission();
    // Ends the running request as a cancelled one: no message, a submission's prompt back.
    void stopProcessing();
    // A fresh show of the panel: every confirmation and alert goes, and the search.
    void dismissPromptsAndAlerts(bool clearQueryOnly);
    qsizetype textToSendCharacterCount() const;
    qsizetype fullPromptCharacterCount(const QString& prompt, const QString& updatedText,
                                       const std::optional<ClipboardItems>& contextItems) const;
    void showTextTooLongAlert(std::optional<qsizetype> count, std::optional<qsizetype> limit);
    static QString providerDisplayName(AppSettings::AIProvider provider);
    // The own-key vendor as the privacy disclosure names it: for an OpenAI-compatible server also
    // the host the text goes to, since that server may be anyone's.
    static QString disclosedProviderName();
    // The on-device model a request with these items needs: the image model when an image file is among them.
    QString localModelId(const std::optional<ClipboardItems>& items) const;
    bool requestNeedsLocalImageModel(const std::optional<ClipboardItems>& items) const;
    std::optional<ClipboardItems> promptContextItems() const;
    PromptResultDestination resultDestination() const;
    // Deletes the prompt from the prompt history and from the suggestions.
    void removePromptSuggestion(const QString& prompt);

    // Result versions of the loaded selection (ContentViewModelVersions.cpp).
    // True when results exist and none of them is shown yet.
    bool isDeferredUpdatedHistoryDisplay() const;
    // The version index to cache: inside the versions, 0 without any.
    int clampedUpdatedTextHistoryIndex() const;
    void goToPreviousVersion();
    void goToNextVersion();
    bool canGoToPreviousVersion() const;
    bool canGoToNextVersion() const;
    // "2 of 5"; empty while no version is shown.
    QString updatedTextVersionLabel() const;
    bool canClearUpdated() const;
    bool canClearOriginal() const;

    // Paste road (ContentViewModelPaste.cpp).
    void pasteClipboardItem(int index, bool asPlainText);
    // Pastes into the application the text came from: the given history items one after another,
    // else the result as plain text, else the grabbed text and the selected entries (only the
    // original text when there are none). The working state is cleared afterwards. Without trust
    // the permission sheet appears on the next turn instead.
    void pasteResult(bool asPlainText, const std::optional<ClipboardItems>& items = std::nullopt);
    // Whether a paste would paste the grabbed or selected texts as they are.
    bool canPasteSelectionDirectly() const;
    // The grabbed text (when not blank) as a text item, then the selected entries.
    ClipboardItems itemsForPaste() const;
    // How long a sequential paste waits at most, from a step's paste, for the target to fetch that
    // step's contents before it replaces them (never less than the step's pause), and how often it looks.
    static constexpr std::chrono::milliseconds fetchPatience { 1000 };
    static constexpr std::chrono::milliseconds fetchLookInterval { 10 };

Q_SIGNALS:
    // The stored hot key, or whether its first setup is done, changed.
    void hotkeyConfigurationChanged();
    // The user pinned or unpinned the panels.
    void windowPinningChanged();
    void updatedContentChanged();
    void originalTextChanged();
    void multiSelectionPreviewItemsChanged();
    void inputTextChanged();
    void promptSuggestionsChanged();
    void clipboardHistorySnapshotChanged();
    void clipboardHistoryDateSnapshotChanged();
    void clipboardHistoryPinnedSnapshotChanged();
    void clipboardHistoryNoteSnapshotChanged();
    void clipboardHistorySourceContextSnapshotChanged();
    void isProcessingChanged();
    void errorMessageChanged();
    void showSettingsChanged();
    void showPermissionModalChanged();
    void showHotkeySetupModalChanged();
    void showPromptPrivacyDisclosureChanged();
    void promptPrivacyDisclosureProviderNameChanged();
    void showLocalImageModelWarningChanged();
    void showLocalModelDownloadPromptChanged();
    void localModelDownloadPromptModelNameChanged();
    void localModelDownloadPromptMessageChanged();
    void showClipboardTextTooLongAlertChanged();
    void clipboardTextTooLongAlertMessageChanged();
    void showTextSideEditorEscapeConfirmationChanged();
    void hasPermissionChanged();
    void grabbedTextChanged();
    void grabbedRichTextChanged();
    void updatedTextHistoryChanged();
    void updatedTextHistoryIndexChanged();
    void selectedClipboardIndicesInOrderChanged();
    void scrollToClipboardIndexChanged();

private:
    // State and construction.
    // Published state that only the view model itself changes.
    void setClipboardHistorySnapshot(const HistoryItems& value);
    void setClipboardHistoryDateSnapshot(const HistoryDates& value);
    void setClipboardHistoryPinnedSnapshot(const PinnedStates& value);
    void setClipboardHistoryNoteSnapshot(const QStringList& value);
    void setClipboardHistorySourceContextSnapshot(const SourceContexts& value);
    void setPromptPrivacyDisclosureProviderName(const QString& value);
    void setLocalModelDownloadPromptModelName(const QString& value);
    void setLocalModelDownloadPromptMessage(const QString& value);
    void setClipboardTextTooLongAlertMessage(const QString& value);
    void setHasPermission(bool value);
    void setGrabbedRichText(const OptionalRichText& value);
    // Stores `value` and announces a real change; true when the value changed.
    // Defined here: the view model's files each assign their own fields.
    template<typename T>
    bool assign(T& field, const T& value, void (ContentViewModel::*changed)())
    {
        if (field == value)
            return false;
        field = value;
        Q_EMIT(this->*changed)();
        return true;
    }
    // Sets the history snapshot and gives the one it replaced, when that differs.
    std::optional<HistoryItems> replaceClipboardHistorySnapshot(HistoryItems value);
    // Posts `work` to run after `delay` unless `task` has been started again or cancelled by then.
    // The work gets its token, to check again after steps that may change the selection.
    void postTask(CancellableTask& task, std::chrono::milliseconds delay, std::function<void(quint64)> work);
    void subscribeToChanges();
    void subscribeToClipboardManager();
    // Mirrors one of the manager's parallel lists (pinned flags, notes, sources) when a delivery
    // differs from the mirror; an applied search then refreshes.
    template<typename List>
    void followManagerList(void (ClipboardManager::*changed)(), const List& (ClipboardManager::*read)() const,
                           List ContentViewModel::*mirror, void (ContentViewModel::*store)(const List&),
                           bool isSearchMetadata);
    void followVisionMetadata();
    void subscribeToOwnTexts();

    // Grabbed text and history changes.
    // Whether the row is one of several selected: its row actions then act on the whole selection.
    bool isInMultiSelection(int index) const;
    void clipboardHistorySnapshotDidChange(const HistoryItems& previous);
    struct SelectionState {
        HistoryIndices indices;
        quint64 mutationID = 0;
    };
    void remapSelectionAfterHistoryChange(const HistoryItems& newHistory, const HistoryItems& oldHistory,
                                          bool remapSelection, const SelectionState& selection);
    void applyRemappedSelection(const HistoryIndices& remapped);
    // The selection goes (through its observer), then the loaded entry and the three working texts.
    void dropSelectionAndWorkingTexts();
    // Ends with the selection, the working state and every result cache empty, after the history emptied.
    void emptyAfterLastDelete();

    // Selection.
    void selectedClipboardIndicesDidChange(const HistoryIndices& previous);
    void selectionDidChange();
    // Writes the loaded selection's prompt and results into the in-memory caches.
    void cacheLoadedState();
    // Loads the selection 50 ms from now; a newer selection or a grab cancels it. `previousOwner`
    // is stored in the persisted cache first.
    void scheduleSelectionContentLoad(const std::optional<ClipboardSelectionKey>& previousOwner);
    HistoryIndices changedSelectionList(int index, bool extendingRange, bool toggling);
    // Removes a blank manual entry that the selection leaves; the target index as it is afterwards.
    int leaveBlankDraft(int index, bool extendingRange, bool toggling);
    void loadSelectedItems(const ClipboardItems& items);
    void restoreCachedVersions(const ClipboardItems& items);
    void clearWorkingState();
    int historyCount() const;

    // Side panels and drafts.
    void commitOpenEditor();
    // The entry's plain text; empty for an image or an index outside the history.
    QString plainTextOfItem(OptionalIndex index) const;
    void closeNoteEditor();
    void closeClipboardEditor();
    // While a blank entry made by hand exists: the blank entry a discard removes, the selected one
    // when it alone is selected, else the one made by hand while it is still blank.
    OptionalIndex blankDraftToDiscard() const;

    // Result caches.
    void loadPersistedSelectionCache();
    void restoreCachesFromPersistedSelections();
    void storePersistedSelection(const ClipboardSelectionKey& key);
    // Whether one of the selection's entries has left the history.
    bool holdsGoneEntry(const ClipboardSelectionKey& key) const;
    // Deleted entries take their prompts and results with them, in memory and on disk, at once.
    void purgeCachesOfGoneEntries();
    // The side editors follow their entries to their new indices and close when an entry is gone.
    void remapSideEditorsAfterHistoryChange(const HistoryIDs& oldIDs);
    // Writes the sanitised cache on the next turn; saves within one turn write once.
    void savePersistedSelectionCache();
    void writePendingPersistedSelectionCache();

    // Prompt submission and request execution.
    bool isRequestUnderWay() const;
    void confirmOrStart(const PendingSubmission& request);
    void promptLocalModelDownload(const std::optional<ClipboardItems>& items);
    QCoro::Task<> askWithRemoteSize(quint64 question, QString modelId);
    // Shows the download question, or refuses the download when the disk cannot hold it.
    void askLocalModelDownload(quint64 question, const QString& modelId, std::optional<qint64> modelBytes);
    void startRequest(const PendingSubmission& request);
    QCoro::Task<> checkProviderAndRun(PendingSubmission request, AppSettings::CustomProvider vendor);
    QCoro::Task<bool> canUseProvider(AppSettings::AIProvider provider, AppSettings::CustomProvider vendor);
    // The vendor setting, an unknown value repaired to OpenAI-compatible.
    static AppSettings::CustomProvider currentCustomProvider();
    QCoro::Task<> runRequest(PendingSubmission request, AppSettings::CustomProvider vendor, quint64 generation,
                             std::shared_ptr<CancelHandle> cancel);
    void finishRequest(const QString& result, bool truncated, const PromptResultDestination& destination);
    void handleRequestFailure(std::exception_ptr error, const PendingSubmission& request);
    // A failure that is no provider's: a download's with its title and, where it may pass, Retry.
    void showFailure(std::exception_ptr error, std::function<void()> retry);
    void showError(const QString& title, const QString& message, std::function<void()> retry);
    QCoro::Task<> runLocalModelDownload(QString modelId, quint64 generation, std::shared_ptr<CancelHandle> cancel);
    // The indicator follows the on-device model for as long as the request of `generation` runs.
    ProviderServices::LocalHandlers beginLocalRun(const QString& modelId, quint64 generation);
    void endRequest();
    void restoreSubmittedPrompt(const PendingSubmission& request);

    // Result versions.
    void syncUpdatedContentIntoHistory();
    void normalizeUpdatedTextHistoryIndex();
    void restoreUpdatedHistory(const QStringList& versions);

    // Paste road.
    void pasteItemsSequentially(const ClipboardItems& items, bool asPlainText);
    // One step of a sequential paste; the next one follows on a later turn.
    void pasteAction(std::size_t position, std::shared_ptr<const std::vector<PasteAction>> actions, ClipboardItems items);
    // Runs the next step once the target has fetched what step `position` gave it, or its
    // patience is spent.
    void awaitFetch(std::size_t position, std::shared_ptr<const std::vector<PasteAction>> actions, ClipboardItems items,
                    qint64 fetchesBefore, std::chrono::milliseconds waited);
    // Writes a text without formatting and pastes it; with trust gone nothing is written.
    void pastePlainText(const QString& text);
    void finishPaste();
    void resetAfterPaste();

    // What the history search reads and moves (ContentViewModelSelection.cpp).
    HistorySearch::Snapshot searchSnapshot() const override;
    void selectHit(int index) override;
    void selectNone() override;
    void reloadSelection() override;
    HistorySearch::SavedSelection saveSelection() const override;
    void restoreSelection(const HistorySearch::SavedSelection& saved) override;

    ClipboardManager& m_clipboardManager;
    FocusManager& m_focusManager;
    PromptHistoryManager& m_promptHistoryManager;
    PanelFocus m_panelFocus;
    HistorySearch m_historySearch;
    LocalModelIndicator m_localModel;
    SideEditorDrafts m_sideEditors;

    QString m_updatedContent;
    CancellableTask m_updatedContentDebounce;
    QString m_originalText;
    ClipboardItems m_multiSelectionPreviewItems;
    QString m_inputText;
    CancellableTask m_promptSuggestionsDebounce;
    QStringList m_promptSuggestions;
    HistoryItems m_clipboardHistorySnapshot;
    HistoryDates m_clipboardHistoryDateSnapshot;
    HistoryIDs m_clipboardHistoryIDSnapshot;
    std::optional<HistoryIDs> m_pendingOldClipboardHistoryIDSnapshot;
    PinnedStates m_clipboardHistoryPinnedSnapshot;
    QStringList m_clipboardHistoryNoteSnapshot;
    SourceContexts m_clipboardHistorySourceContextSnapshot;
    QHash<ClipboardDisplayCacheKey, ClipboardItemDisplay> m_clipboardDisplayCache;
    bool m_isProcessing = false;
    OptionalText m_errorMessage;
    QString m_errorTitle = QString::fromLatin1(plainErrorTitle);
    std::function<void()> m_retryAfterError;
    bool m_showSettings = false;
    bool m_showPermissionModal = false;
    // The sheet's showing, half a second after a failed trust test; putting the sheet away cancels it.
    CancellableTask m_permissionSheetTask;
    bool m_showHotkeySetupModal = false;
    bool m_showPromptPrivacyDisclosure = false;
    QString m_promptPrivacyDisclosureProviderName;
    bool m_showLocalImageModelWarning = false;
    bool m_showLocalModelDownloadPrompt = false;
    QString m_localModelDownloadPromptModelName;
    QString m_localModelDownloadPromptMessage;
    // The download question waits for the model's size.
    CancellableTask m_downloadQuestionTask;
    bool m_showClipboardTextTooLongAlert = false;
    QString m_clipboardTextTooLongAlertMessage;
    bool m_showTextSideEditorEscapeConfirmation = false;
    bool m_hasPermission = false;
    QString m_grabbedText;
    OptionalRichText m_grabbedRichText;
    CancellableTask m_selectionContentTask;
    // Its token is the request's generation: an answer of an older one is dropped.
    CancellableTask m_currentPromptTask;
    std::optional<PendingSubmission> m_runningRequest;
    // Aborts the running request's transfer, download or generation.
    std::shared_ptr<CancelHandle> m_runningRequestCancel;
    bool m_isCheckingProvider = false;
    bool m_suppressNextPromptInputRestore = false;
    OptionalText m_lastPrompt;
    OptionalText m_lastUpdatedText;
    QHash<ClipboardSelectionKey, CachedUpdatedContent> m_updatedTextCache;
    QHash<ClipboardSelectionKey, QString> m_promptTextCache;
    PersistedSelectionCache m_persistedSelectionCache;
    std::optional<QByteArray> m_pendingPersistedSelectionCacheData;
    QStringList m_updatedTextHistory;
    int m_updatedTextHistoryIndex = 0;
    std::optional<ClipboardSelectionKey> m_loadedStateOwner;
    std::optional<ClipboardItem> m_currentClipboardItem;
    std::optional<PendingSubmission> m_pendingSubmission;
    OptionalIndex m_selectionAnchorIndex;
    OptionalIndex m_emptyClipboardDraftIndex;
    quint64 m_clipboardSelectionMutationID = 0;
    quint64 m_historyChangeCount = 0;
    bool m_grabbedTextOwnsOriginalContext = false;
    HistoryIndices m_selectedClipboardIndicesInOrder;
    std::set<int> m_selectedClipboardIndexSet;
    OptionalIndex m_scrollToClipboardIndex;
};
