// ContentView: the layout of its columns, and what the history and detail columns show.

#include "ContentView.h"

#include "ContentViewLayout.h"
#include "DetailColumn.h"
#include "HistoryColumn.h"
#include "HistoryHeader.h"
#include "HistoryListModel.h"
#include "HistoryListView.h"
#include "HistoryRowDelegate.h"
#include "HistoryColumnContainer.h"
#include "HistoryRowActions.h"
#include "ModelActivityOverlay.h"
#include "ModelActivityPanel.h"
#include "ModelActivityText.h"
#include "OriginalUpdatedView.h"
#include "PromptInputView.h"
#include "SidePanelEditor.h"
#include "Model/AppSettings.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Views/Components/CopiedToastOverlay.h"
#include "Views/Components/CustomTextEditor.h"
#include "Views/Components/FocusFrame.h"
#include "Views/Components/HistorySearchTextField.h"
#include "Views/Components/PinnedDeleteBubble.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/ContentViewSettings.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

// Builds the parts the mode calls for, left to right, and leaves the pointers of the others null,
// which is why the methods below check them. The order matters: the overlay needs its parent
// column, and the toast layer comes after the columns so that it stacks above them.
void ContentView::buildLayout()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(ContentViewLayout::rootPadding, ContentViewLayout::rootPadding,
        ContentViewLayout::rootPadding, ContentViewLayout::rootPadding);
    layout->setSpacing(ContentViewLayout::columnSpacing);
    const auto parts = ContentViewLayout::partsFor(m_mode);
    if (parts.historyColumn) {
        m_historyColumn = new HistoryColumnContainer(m_viewModel, this);
        layout->addWidget(m_historyColumn);
        connect(m_historyColumn, &HistoryColumnContainer::pressed, this, [this] {
            // Both flags change in one update, so no listener sees the list and the prompt field
            // focused together.
            updateState([](ContentViewState& state) {
                state.isHistoryFocused = true;
                state.isInputFocused = false;
            });
        });
        connect(m_historyColumn, &HistoryColumnContainer::deleteSelectionRequested, this, &ContentView::deleteSelectionRequested);
        buildHistoryColumn();
    }
    if (parts.detailColumn) {
        m_detailColumn = new DetailColumn(this);
        // The stretch of 1 gives the detail column the width left over; the history column is
        // added without stretch.
        layout->addWidget(m_detailColumn, 1);
        // This already runs a first refresh, at a time when the overlay and the prompt input do
        // not exist yet. Code reached from it must allow for null pointers there, as
        // refreshDetailColumn() does for the overlay.
        observeDetailColumn();
        m_promptInput = new PromptInputView(*this, m_detailColumn);
        m_detailColumn->setPromptArea(m_promptInput);
    }
    // The signal covers the whole application, so focus moves in other windows arrive here too.
    connect(qApp, &QApplication::focusChanged, this, &ContentView::syncFocusFromWidgets);
    // Has to follow the creation of the columns, since the first case makes the overlay a child of
    // the detail column.
    switch (ContentViewLayout::overlayPlacement(m_mode)) {
    case ContentViewLayout::OverlayPlacement::detailColumn:
        m_modelActivityOverlay = new ModelActivityOverlay(m_detailColumn);
        break;
    case ContentViewLayout::OverlayPlacement::wholePanel:
        m_modelActivityOverlay = new ModelActivityOverlay(this);
        break;
    case ContentViewLayout::OverlayPlacement::none:
        break;
    }
    // Cancelling in the panel stops the request itself; the overlay is not hidden here but follows
    // the model's state through updateModelActivityOverlay().
    if (m_modelActivityOverlay) {
        m_modelActivityPanel = new ModelActivityPanel(m_modelActivityOverlay);
        m_modelActivityOverlay->panelLayout()->addWidget(m_modelActivityPanel);
        connect(m_modelActivityPanel, &ModelActivityPanel::cancelRequested, &m_viewModel.requests(), &RequestRunner::stopProcessing);
    }
    // The layer is a plain child and not part of the root layout, so it takes no room from the
    // columns. Being transparent for the mouse, it lets clicks through to the controls beneath it.
    m_toastLayer = new QWidget(this);
    m_toastLayer->setObjectName(QStringLiteral("toastLayer"));
    m_toastLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* toastLayout = new QVBoxLayout(m_toastLayer);
    toastLayout->setContentsMargins(0, 0, 0, 0);
    // The toast reports its own appearing and vanishing through this callback, which keeps the
    // view state true to what is on screen.
    m_copiedToast = new CopiedToastOverlay(
        [this](bool presented) { updateState([presented](ContentViewState& state) { state.isCopiedToastVisible = presented; }); },
        m_toastLayer);
    toastLayout->addWidget(m_copiedToast);
    m_focusFrame = new FocusFrame(this);
    // A model may already be loading or downloading when the view is made, so the overlay is
    // brought up to date once without waiting for a signal.
    updateModelActivityOverlay();
}

// Fills the container made by buildLayout(). The row actions must exist by now, because the rows'
// buttons and the delete bubble are tied to them here.
void ContentView::buildHistoryColumn()
{
    // The list gets a function rather than a value, so a repaint reads the focus as it is then;
    // syncHistoryColumn() asks for that repaint.
    m_historyContent = new HistoryColumn(m_viewModel, *m_settings, [this] { return m_state.isHistoryFocused; }, m_historyColumn);
    m_historyColumn->contentLayout()->addWidget(m_historyContent, 1);
    m_historyColumn->setFocusTarget(m_historyContent->list());
    HistoryHeader* header = m_historyContent->header();
    connect(header, &HistoryHeader::addClicked, this, [this] {
        if (m_mode == ContentViewMode::detailOnly)
            return;
        // The work waits for the next turn, after the click has been handled. The view may be
        // destroyed in between, so the task holds a guarded pointer and does nothing once it is
        // null.
        Platform::mainScheduler().post([self = QPointer(this)] {
            if (self)
                self->addClipboardItemAndFocusPrompt();
        });
    });
    connect(header, &HistoryHeader::searchClicked, this, &ContentView::showHistorySearchForShortcut);
    connect(header, &HistoryHeader::pinClicked, &m_viewModel, &ContentViewModel::toggleWindowPinning);
    connect(header, &HistoryHeader::preferencesClicked, this, [this] { m_viewModel.setShowSettings(true); });
    connect(m_historyContent, &HistoryColumn::closeSearchRequested, this, &ContentView::closeHistorySearch);
    connect(m_historyContent, &HistoryColumn::rowClicked, &m_viewModel, &ContentViewModel::clickHistoryRow);
    connect(m_historyContent, &HistoryColumn::rowDoubleClicked, this, &ContentView::handleHistoryRowDoubleClick);
    // Direct connections run in the order they are made, so listeners of the view's signal hear of
    // the press before the row actions carry it out.
    connect(m_historyContent, &HistoryColumn::rowButtonPressed, this, &ContentView::historyRowButtonPressed);
    connect(m_historyContent, &HistoryColumn::rowButtonPressed, m_rowActions, &HistoryRowActions::press);
    HistoryListView* list = m_historyContent->list();
    // The bubble is a child of the viewport, and visualRect() gives viewport coordinates, so the
    // rectangle needs no mapping. It is worked out on request, because scrolling and filtering
    // move the rows.
    m_rowActions->setPinnedDeleteBubble(new PinnedDeleteBubble(list->viewport()), [list](int historyIndex) -> std::optional<QRect> {
        const int row = list->historyModel()->rowOfHistoryIndex(historyIndex);
        // History indexes and list rows differ while a search filters the list; an entry without a
        // row has no button to point at.
        if (row < 0)
            return std::nullopt;
        return HistoryRowDelegate::buttonRect(list->visualRect(list->historyModel()->index(row)), HistoryRowButton::remove);
    });
    connectHistorySearchField();
}

void ContentView::connectHistorySearchField()
{
    HistorySearchTextField* field = m_historyContent->searchField();
    // The arrow keys move the list's selection while the typing focus stays in the search field.
    // False means up, towards newer entries, and true means down, towards older ones.
    connect(field, &HistorySearchTextField::moveUpRequested, this, [this](bool extending) { moveSelection(false, extending); });
    connect(field, &HistorySearchTextField::moveDownRequested, this, [this](bool extending) { moveSelection(true, extending); });
    connect(field, &HistorySearchTextField::submitRequested, this, &ContentView::historySearchSubmitted);
    connect(field, &HistorySearchTextField::focusBindingChanged, this, [this](bool focused) {
        // Noted before the state changes: when syncHistoryColumn() next compares the two values
        // they are equal, and the focus the user just moved is not pushed back into the field.
        m_syncedSearchFocus = focused;
        updateState([focused](ContentViewState& state) { state.isHistorySearchInputFocused = focused; });
    });
    // Editing is kept apart from focus, as the field reports the two separately.
    connect(field, &HistorySearchTextField::editingChanged, this, [this](bool editing) {
        updateState([editing](ContentViewState& state) { state.isHistorySearchFieldEditing = editing; });
    });
}

void ContentView::syncHistoryColumn()
{
    if (!m_historyContent)
        return;
    m_historyContent->setSearchRowVisible(m_state.showHistorySearchInput);
    // Only a change of the binding moves the focus: a click elsewhere must not pull it back.
    if (m_state.isHistorySearchInputFocused != m_syncedSearchFocus) {
        // If the state says true and the last synced value is false, the field is told once; on
        // the next call both are true and nothing is sent. The new value is stored first, so a
        // signal from the field during the call finds them equal.
        m_syncedSearchFocus = m_state.isHistorySearchInputFocused;
        m_historyContent->setSearchFocusBinding(m_syncedSearchFocus);
    }
    // The rows' tint depends on the focus flag, which the list model does not announce, so the
    // repaint is asked for here.
    m_historyContent->list()->viewport()->update();
}

// Below the history header's buttons, so the capsule hides no control while it shows.
void ContentView::placeCopiedToast()
{
    // Without a history column there are no buttons to avoid, and the toast keeps the inset it
    // has.
    if (!m_historyContent || !m_copiedToast)
        return;
    const HistoryHeader* header = m_historyContent->header();
    // The header sits inside nested containers, so its button edge is mapped to this view's
    // coordinates first. If the buttons end at 60, the inset becomes 64, unless the toast's usual
    // inset is larger.
    const int buttonsBottom = header->mapTo(this, QPoint(0, header->buttonRowBottom())).y();
    m_copiedToast->setTopInset(std::max(CopiedToastOverlay::topInset, buttonsBottom + 4));
}

void ContentView::showCopiedToast()
{
    // The position is worked out at each showing, since the header may have moved or been laid out
    // since the last one.
    if (m_copiedToast)
        placeCopiedToast();
    updateState([](ContentViewState& state) { state.isCopiedToastVisible = true; });
}

// Ties two refreshes to their sources: refreshOriginalUpdatedView() for the text panes and their
// buttons, refreshDetailColumn() for the choice of editor and its contents. Both rebuild
// everything they show, so extra signals cost work but do no harm. A new value shown in either
// must have its change signal added here, or it goes stale.
void ContentView::observeDetailColumn()
{
    using VM = ContentViewModel;
    for (auto changed : { &VM::originalTextChanged, &VM::grabbedTextChanged, &VM::grabbedRichTextChanged,
                          &VM::multiSelectionPreviewItemsChanged, &VM::selectedClipboardIndicesInOrderChanged,
                          &VM::clipboardHistoryNoteSnapshotChanged, &VM::clipboardHistorySnapshotChanged })
        connect(&m_viewModel, changed, this, &ContentView::refreshOriginalUpdatedView);
    // The result pane and its versions header show the request runner's state.
    for (auto changed : { &RequestRunner::updatedContentChanged, &RequestRunner::isProcessingChanged,
                          &RequestRunner::updatedTextHistoryChanged, &RequestRunner::updatedTextHistoryIndexChanged })
        connect(&m_viewModel.requests(), changed, this, &ContentView::refreshOriginalUpdatedView);
    SideEditorDrafts* drafts = &m_viewModel.sideEditors();
    // The open note decides whether the note button appears active, so the panes follow these
    // editor signals as well.
    for (auto changed : { &SideEditorDrafts::modeChanged, &SideEditorDrafts::noteDraftIndexChanged })
        connect(drafts, changed, this, &ContentView::refreshOriginalUpdatedView);
    for (auto changed : { &SideEditorDrafts::modeChanged, &SideEditorDrafts::noteDraftTextChanged, &SideEditorDrafts::noteDraftIndexChanged,
                          &SideEditorDrafts::clipboardEditorDraftTextChanged, &SideEditorDrafts::clipboardEditorIndexChanged,
                          &SideEditorDrafts::updatedResultDraftTextChanged, &SideEditorDrafts::selectionRangeChanged })
        connect(drafts, changed, this, &ContentView::refreshDetailColumn);
    connect(&m_viewModel, &VM::clipboardHistorySnapshotChanged, this, &ContentView::refreshDetailColumn);
    // An editor's title can carry the entry's number in the filtered list, which changes with the
    // filter though the entry itself does not.
    connect(&m_viewModel.historySearch(), &HistorySearch::filterChanged, this, &ContentView::refreshDetailColumn);
    connect(&m_viewModel, &VM::showTextSideEditorEscapeConfirmationChanged, this, &ContentView::refreshSaveChangesConfirmation);
    // The formatting notice follows the rich-text setting.
    connect(m_settings, &ContentViewSettings::changed, this, &ContentView::refreshDetailColumn);
    // All three editors are bound once, whichever is showing; refreshDetailColumn() later only
    // switches between them.
    for (auto mode : { VM::SidePanelMode::note, VM::SidePanelMode::clipboardEditor, VM::SidePanelMode::updatedResult })
        bindEditorSignals(mode);
    // Signals report only later changes, so the state present at construction is shown by hand.
    refreshOriginalUpdatedView();
    refreshDetailColumn();
}

void ContentView::bindEditorSignals(ContentViewModel::SidePanelMode mode)
{
    TextSideEditor* editor = m_detailColumn->editor(mode)->editor();
    // An edit goes to the draft, and the draft's change signal leads back through
    // refreshDetailColumn() to this editor. The captured mode keeps each editor writing to its own
    // draft.
    connect(editor, &TextSideEditor::textEdited, this, [this, mode](const QString& text) { m_viewModel.sideEditors().setDraftText(mode, text); });
    // Unlike the text, the selection is stored without a mode: the editors share one range.
    connect(editor, &TextSideEditor::selectionEdited, &m_viewModel.sideEditors(), &SideEditorDrafts::setSelectionRange);
    connect(editor, &TextSideEditor::focusEdited, this, [this, mode](bool focused) {
        updateState([mode, focused](ContentViewState& state) { state.setEditorFocused(mode, focused); });
    });
}

void ContentView::refreshDetailColumn()
{
    const ContentViewModel::SidePanelMode mode = m_viewModel.sideEditors().mode();
    m_detailColumn->showMode(mode);
    // The plain detail mode has no editor to fill; its panes are kept current by
    // refreshOriginalUpdatedView().
    if (mode != ContentViewModel::SidePanelMode::detail)
        configureEditor(mode);
    // Switching modes can bring a sibling widget to the front, so an overlay inside this column is
    // lifted again. One that covers the whole panel has another parent and is left alone.
    if (m_modelActivityOverlay && m_modelActivityOverlay->parentWidget() == m_detailColumn)
        m_modelActivityOverlay->raise();
}

void ContentView::configureEditor(ContentViewModel::SidePanelMode mode)
{
    // A mode without focus state has no editor, and this ends the call before anything is looked
    // up for it.
    const std::optional<ContentViewState::EditorFocus> focus = m_state.editorFocus(mode);
    if (!focus)
        return;
    const OptionalIndex numbered
        = SidePanelPresentation::numberedIndex(mode, m_viewModel.sideEditors().noteDraftIndex(), m_viewModel.sideEditors().clipboardEditorIndex());
    SidePanelEditor::Configuration configuration;
    // The title uses the number the list currently displays, not the stored index; with no index
    // to number, none is passed.
    configuration.texts = SidePanelPresentation::editor(mode, numbered ? m_viewModel.historySearch().displayNumber(*numbered) : std::nullopt,
                                                        m_viewModel.clipboardEditorRemovesFormatting());
    TextSideEditor::Configuration& editor = configuration.editor;
    editor.text = m_viewModel.sideEditors().draftText(mode);
    editor.isFocused = focus->isFocused;
    editor.focusRequestID = focus->requestID;
    editor.selectionRange = m_viewModel.sideEditors().selectionRange();
    editor.moveCursorToEndOnFocusRequest = m_state.moveTextSideEditorCursorToEndOnFocusRequest;
    editor.fontSize = 13;
    // The callbacks hold a bare pointer to this view, which is sound because the editors sit in
    // the detail column, a child of the view. Ctrl+Enter and the Save button share one path, while
    // Escape may ask about unsaved changes where Revert closes without asking.
    editor.onCommit = [this] { commitSidePanelIfPossible(); };
    editor.onEscape = [this] { closeSidePanelOrConfirm(); };
    configuration.canSave = m_viewModel.sideEditors().canSave();
    configuration.onRevert = [this] { revertSidePanel(); };
    configuration.onSave = [this] { commitSidePanelIfPossible(); };
    m_detailColumn->editor(mode)->apply(configuration);
}

// Gathers everything the two panes show into a new configuration on every call, so no field can
// keep a value from an earlier selection or request.
void ContentView::refreshOriginalUpdatedView()
{
    const ContentViewModel& vm = m_viewModel;
    const RequestRunner& requests = vm.requests();
    const OptionalIndex single = vm.singleSelectedIndex();
    OriginalUpdatedView::Configuration c;
    c.originalText = vm.originalText();
    c.updatedText = requests.updatedContent();
    c.grabbedText = vm.grabbedText();
    c.grabbedRichText = vm.grabbedRichText();
    c.multiSelectionItems = vm.multiSelectionPreviewItems();
    // A panel that shows no toast of its own passes the event on, so that the main panel can show
    // it.
    c.onCopied = [this] {
        if (ContentViewLayout::showsCopiedToast(m_mode))
            showCopiedToast();
        else
            Q_EMIT copiedElsewhere();
    };
    c.onNoteOriginal = [this] { noteOriginalAction(); };
    c.isNoteOriginalEnabled = single.has_value();
    c.isNoteOriginalActive = vm.isEditingNoteForSelection();
    // The check of `single` comes first and guards the dereference. A note of spaces or line
    // breaks trims to nothing and counts as no note.
    c.hasOriginalNote = single && !vm.noteText(*single).trimmed().isEmpty();
    c.onEditOriginal = [this] { editSelectedItem(); };
    // Narrower than the note button's condition: a single entry that is not text can have a note
    // but cannot be edited.
    c.isEditOriginalEnabled = vm.singleSelectedTextIndex().has_value();
    c.onEditUpdated = [this] { editUpdatedAction(); };
    c.isEditUpdatedEnabled = !requests.isProcessing() && !requests.isDeferredUpdatedHistoryDisplay();
    c.canClearOriginal = vm.canClearOriginal();
    c.canClearUpdated = requests.canClearUpdated();
    // The callbacks go through the member because `requests` is a const reference local to this
    // call, while they run later and change the runner.
    c.onRegenerate = [this] { m_viewModel.requests().regenerate(); };
    // Regenerating repeats the last prompt, so it needs one, and it stays off while a request is
    // running.
    c.canRegenerate = !requests.isProcessing() && requests.lastPrompt().has_value();
    c.updatedTextVersionLabel = requests.updatedTextVersionLabel();
    c.canGoToPreviousVersion = requests.canGoToPreviousVersion();
    c.canGoToNextVersion = requests.canGoToNextVersion();
    c.onGoToPreviousVersion = [this] { m_viewModel.requests().goToPreviousVersion(); };
    c.onGoToNextVersion = [this] { m_viewModel.requests().goToNextVersion(); };
    c.isDeferredUpdatedHistoryDisplay = requests.isDeferredUpdatedHistoryDisplay();
    c.contentSpacing = 6;
    // Set only during processing; if no prompt is recorded then, the pane gets an empty text.
    if (requests.isProcessing())
        c.runningPrompt = requests.lastPrompt().value_or(QString());
    m_detailColumn->originalUpdatedView()->apply(c);
}

// Turns the local model's state into what the overlay shows. The early return covers modes that
// have no overlay, and with it no panel.
void ContentView::updateModelActivityOverlay()
{
    if (!m_modelActivityOverlay)
        return;
    const LocalModelIndicator& indicator = m_viewModel.requests().localModel();
    const OptionalDownloadProgress& progress = indicator.downloadProgress();
    const auto activity = ContentViewLayout::modelActivity(progress.has_value(), indicator.loading());
    if (activity != ContentViewLayout::ModelActivity::none) {
        // The models are read anew each time: the settings may have changed since the last run.
        const QString models = ModelActivityText::localModelDisplayLine(AppSettings::currentLocalTextModelId(),
                                                                        AppSettings::currentLocalImageModelId());
        // A download comes before loading: when both are reported, the panel shows the progress.
        if (progress)
            m_modelActivityPanel->showDownload(*progress, models);
        else
            m_modelActivityPanel->showLoading(models);
    }
    // Comes after the panel is filled, so the overlay does not appear with the text of an earlier
    // run. With no activity the panel keeps its old text, and only the overlay is told.
    m_modelActivityOverlay->setActivity(activity);
}
