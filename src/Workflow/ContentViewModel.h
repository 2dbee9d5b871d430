#pragma once

#include "CancellableTask.h"
#include "ClipboardSelectionKey.h"
#include "PanelFocus.h"
#include "PasteAction.h"
#include "HistorySearch.h"
#include "RequestRunner.h"
#include "SideEditorDrafts.h"
#include "TextRange.h"
#include "Model/AppSettings.h"
#include "Model/ClipboardItem.h"
#include "Model/ClipboardItemDisplay.h"
#include "Model/ClipboardRichText.h"
#include "Model/ClipboardSourceContext.h"
#include "Model/GlobalHotkey.h"
#include "Platform/Clock.h"

#include <QHash>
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

// The history's mirror keeps the history's own containers (oldest first).
using HistoryIDs = std::deque<QUuid>;
using HistoryDates = std::deque<TimePoint>;
using PinnedStates = std::vector<bool>;
using SourceContexts = std::deque<SharedSourceContext>;
using HistoryIndices = std::vector<int>;

// The state of the text-fixing workflow: the grabbed text, the mirror of the clipboard history
// that the main window lists, the selected entries, the prompt field, the side panels, the paste and
// the window's sheets. The history search and the request runner (the request, its questions, result
// versions and caches, and the on-device model's indicator) are parts of their own that it owns and
// wires; each reaches the selection through a host interface that it implements. One instance lives
// for the whole run; the shell, both panels and the settings window share it. It follows the clipboard
// history, the prompt history and two notifications on later turns of the main loop, so a change
// never re-enters the code that made it. Main thread only.
class ContentViewModel : public QObject, private HistorySearch::Host, private RequestRunner::Host {
    Q_OBJECT
    Q_PROPERTY(QString originalText READ originalText WRITE setOriginalText NOTIFY originalTextChanged)
    Q_PROPERTY(ClipboardItems multiSelectionPreviewItems READ multiSelectionPreviewItems WRITE setMultiSelectionPreviewItems NOTIFY multiSelectionPreviewItemsChanged)
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    Q_PROPERTY(QStringList promptSuggestions READ promptSuggestions WRITE setPromptSuggestions NOTIFY promptSuggestionsChanged)
    Q_PROPERTY(HistoryItems clipboardHistorySnapshot READ clipboardHistorySnapshot NOTIFY clipboardHistorySnapshotChanged)
    Q_PROPERTY(HistoryDates clipboardHistoryDateSnapshot READ clipboardHistoryDateSnapshot NOTIFY clipboardHistoryDateSnapshotChanged)
    Q_PROPERTY(PinnedStates clipboardHistoryPinnedSnapshot READ clipboardHistoryPinnedSnapshot NOTIFY clipboardHistoryPinnedSnapshotChanged)
    Q_PROPERTY(QStringList clipboardHistoryNoteSnapshot READ clipboardHistoryNoteSnapshot NOTIFY clipboardHistoryNoteSnapshotChanged)
    Q_PROPERTY(SourceContexts clipboardHistorySourceContextSnapshot READ clipboardHistorySourceContextSnapshot NOTIFY clipboardHistorySourceContextSnapshotChanged)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(bool showPermissionModal READ showPermissionModal WRITE setShowPermissionModal NOTIFY showPermissionModalChanged)
    Q_PROPERTY(bool showHotkeySetupModal READ showHotkeySetupModal WRITE setShowHotkeySetupModal NOTIFY showHotkeySetupModalChanged)
    Q_PROPERTY(bool showTextSideEditorEscapeConfirmation READ showTextSideEditorEscapeConfirmation WRITE setShowTextSideEditorEscapeConfirmation NOTIFY showTextSideEditorEscapeConfirmationChanged)
    Q_PROPERTY(bool hasPermission READ hasPermission NOTIFY hasPermissionChanged)
    Q_PROPERTY(QString grabbedText READ grabbedText WRITE setGrabbedText NOTIFY grabbedTextChanged)
    Q_PROPERTY(OptionalRichText grabbedRichText READ grabbedRichText NOTIFY grabbedRichTextChanged)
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

    // State and construction (ContentViewModel.cpp).
    // Takes the shared services, validates the settings, mirrors the history, loads the persisted
    // result cache, subscribes to its sources and tests the Accessibility trust.
    explicit ContentViewModel(QObject* parent = nullptr);
    ~ContentViewModel() override;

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
    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool value);
    bool showPermissionModal() const { return m_showPermissionModal; }
    void setShowPermissionModal(bool value);
    bool showHotkeySetupModal() const { return m_showHotkeySetupModal; }
    void setShowHotkeySetupModal(bool value);
    bool showTextSideEditorEscapeConfirmation() const { return m_showTextSideEditorEscapeConfirmation; }
    void setShowTextSideEditorEscapeConfirmation(bool value);
    bool hasPermission() const { return m_hasPermission; }
    const QString& grabbedText() const { return m_grabbedText; }
    void setGrabbedText(const QString& value);
    const OptionalRichText& grabbedRichText() const { return m_grabbedRichText; }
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
    HistorySearch& historySearch() { return m_historySearch; }
    // The request, its questions, the result versions and their caches.
    RequestRunner& requests() { return m_requests; }
    const RequestRunner& requests() const { return m_requests; }
    // How the panels' views and the shell pass the keyboard between them.
    PanelFocus& panelFocus() { return m_panelFocus; }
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
    void writeResult(const QString& result, int index) override;
    // A pinned panel lost the focus: commits the open editor and drops the grab or the selection.
    void clearCurrentContext();

    // The prompt field and the questions (ContentViewModel.cpp).
    // A fresh show of the panel: every confirmation and alert goes, and the search.
    void dismissPromptsAndAlerts(bool clearQueryOnly);
    // Deletes the prompt from the prompt history and from the suggestions.
    void removePromptSuggestion(const QString& prompt);
    // Whether Clear may empty the working state: not while a request runs.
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
    void originalTextChanged();
    void multiSelectionPreviewItemsChanged();
    void inputTextChanged();
    void promptSuggestionsChanged();
    void clipboardHistorySnapshotChanged();
    void clipboardHistoryDateSnapshotChanged();
    void clipboardHistoryPinnedSnapshotChanged();
    void clipboardHistoryNoteSnapshotChanged();
    void clipboardHistorySourceContextSnapshotChanged();
    void showSettingsChanged();
    void showPermissionModalChanged();
    void showHotkeySetupModalChanged();
    void showTextSideEditorEscapeConfirmationChanged();
    void hasPermissionChanged();
    void grabbedTextChanged();
    void grabbedRichTextChanged();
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
    // Deleted entries take their prompts and results with them; a loaded selection holding one is let go.
    void purgeCachesOfGoneEntries();
    // Loads the selection 50 ms from now; a newer selection or a grab cancels it. `previousOwner`
    // is stored in the persisted cache first.
    void scheduleSelectionContentLoad(const std::optional<ClipboardSelectionKey>& previousOwner);
    HistoryIndices changedSelectionList(int index, bool extendingRange, bool toggling);
    // Removes a blank manual entry that the selection leaves; the target index as it is afterwards.
    int leaveBlankDraft(int index, bool extendingRange, bool toggling);
    void loadSelectedItems(const ClipboardItems& items);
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
    // The side editors follow their entries to their new indices and close when an entry is gone.
    void remapSideEditorsAfterHistoryChange(const HistoryIDs& oldIDs);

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

    // What the request runner reads of the selection and the prompt field (ContentViewModelSelection.cpp).
    RequestRunner::Inputs requestInputs() const override;
    void promptSent(const QString& prompt) override;
    void restorePrompt(const QString& prompt) override;
    void openSettings() override;
    std::optional<ClipboardSelectionKey> loadedSelection() const override;
    const HistoryItems& history() const override;

    ClipboardManager& m_clipboardManager;
    FocusManager& m_focusManager;
    PromptHistoryManager& m_promptHistoryManager;
    PanelFocus m_panelFocus;
    HistorySearch m_historySearch;
    RequestRunner m_requests;
    SideEditorDrafts m_sideEditors;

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
    bool m_showSettings = false;
    bool m_showPermissionModal = false;
    // The sheet's showing, half a second after a failed trust test; putting the sheet away cancels it.
    CancellableTask m_permissionSheetTask;
    bool m_showHotkeySetupModal = false;
    bool m_showTextSideEditorEscapeConfirmation = false;
    bool m_hasPermission = false;
    QString m_grabbedText;
    OptionalRichText m_grabbedRichText;
    CancellableTask m_selectionContentTask;
    std::optional<ClipboardSelectionKey> m_loadedStateOwner;
    std::optional<ClipboardItem> m_currentClipboardItem;
    OptionalIndex m_selectionAnchorIndex;
    OptionalIndex m_emptyClipboardDraftIndex;
    quint64 m_clipboardSelectionMutationID = 0;
    quint64 m_historyChangeCount = 0;
    bool m_grabbedTextOwnsOriginalContext = false;
    HistoryIndices m_selectedClipboardIndicesInOrder;
    std::set<int> m_selectedClipboardIndexSet;
    OptionalIndex m_scrollToClipboardIndex;
};
