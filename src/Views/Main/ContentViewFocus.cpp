#include "ContentView.h"

#include "ApplicationKeyMonitor.h"
#include "ContentViewAlerts.h"
#include "ContentViewKeyboard.h"
#include "ContentViewLayout.h"
#include "ContentViewSettings.h"
#include "ContentViewSheets.h"
#include "DetailColumn.h"
#include "HistoryColumn.h"
#include "HistoryHeader.h"
#include "HistoryListModel.h"
#include "HistoryListView.h"
#include "HistoryRowDelegate.h"
#include "HistoryColumnContainer.h"
#include "HistoryRowActions.h"
#include "HistorySelectionStep.h"
#include "ModelActivityOverlay.h"
#include "ModelActivityPanel.h"
#include "ModelActivityText.h"
#include "OriginalUpdatedView.h"
#include "PromptInputView.h"
#include "PromptSuggestions.h"
#include "SideEditorFocusRequest.h"
#include "SidePanelEditor.h"
#include "History/ClipboardHistorySearchController.h"
#include "Model/AppSettings.h"
#include "Model/NotificationNames.h"
#include "Model/SoftwareUpdates.h"
#include "Model/SoftwareUpdates.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Views/Components/CopiedToastOverlay.h"
#include "Views/Components/CustomTextEditor.h"
#include "Views/Components/HistorySearchTextField.h"
#include "Views/Components/PinnedDeleteBubble.h"
#include "Views/Components/ScrollbarStyleReporter.h"
#include "Views/Components/WidgetDialogPresenter.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QShowEvent>
#include <QWindow>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

void openHistorySearch(ContentViewState& state)
{
    state.showHistorySearchInput = true;
    state.isHistoryFocused = true;
    state.isHistorySearchInputFocused = true;
}

} // namespace

ContentView::ContentView(ContentViewMode mode, ContentViewModel& viewModel, QWidget* parent)
    : LiquidGlassBackdrop(parent)
    , m_mode(mode)
    , m_viewModel(viewModel)
    , m_settings(new ContentViewSettings(this))
    , m_clipboardScrollbarGutterWidth(ScrollbarStyleReporter::gutterWidth(style()))
    , m_keyboard(std::make_unique<ContentViewKeyboard>(*this))
    , m_dialogs(std::make_unique<WidgetDialogPresenter>(this))
    , m_monitoredKeyHandler([this](QKeyEvent* event) {
        return m_keyboard->handleMonitoredKeyDown(KeyPress::fromEvent(*event),
                                                  ContentViewKeyboard::textFocusOf(QApplication::focusWidget()));
    })
    , m_rowActions(new HistoryRowActions(*this))
{
    setObjectName(QStringLiteral("contentView"));
    setFocusPolicy(Qt::ClickFocus);
    m_rowActions->setCommitSidePanel([this] { commitSidePanelIfPossible(); });
    buildLayout();
    if (mode != ContentViewMode::detailOnly)
        m_sheets = new ContentViewSheets(*this);
    m_alerts = std::make_unique<ContentViewAlerts>(*this);
    observeNotifications();
    observeViewModel();
}

ContentView::~ContentView()
{
    // Destroying the children moves the focus; this view no longer follows it.
    disconnect(qApp, nullptr, this, nullptr);
    if (m_detailColumn) {
        for (auto mode : { SidePanelPresentation::Mode::note, SidePanelPresentation::Mode::clipboardEditor,
                           SidePanelPresentation::Mode::updatedResult })
            disconnect(m_detailColumn->editor(mode)->editor(), nullptr, this, nullptr);
    }
}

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
        layout->addWidget(m_detailColumn, 1);
        observeDetailColumn();
        m_promptInput = new PromptInputView(*this, m_detailColumn);
        m_detailColumn->setPromptArea(m_promptInput);
    }
    connect(qApp, &QApplication::focusChanged, this, &ContentView::syncFocusFromWidgets);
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
    if (m_modelActivityOverlay) {
        m_modelActivityPanel = new ModelActivityPanel(m_modelActivityOverlay);
        m_modelActivityOverlay->panelLayout()->addWidget(m_modelActivityPanel);
        connect(m_modelActivityPanel, &ModelActivityPanel::cancelRequested, &m_viewModel, &ContentViewModel::stopProcessing);
    }
    m_toastLayer = new QWidget(this);
    m_toastLayer->setObjectName(QStringLiteral("toastLayer"));
    m_toastLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* toastLayout = new QVBoxLayout(m_toastLayer);
    toastLayout->setContentsMargins(0, 0, 0, 0);
    m_copiedToast = new CopiedToastOverlay(
        [this](bool presented) { updateState([presented](ContentViewState& state) { state.isCopiedToastVisible = presented; }); },
        m_toastLayer);
    toastLayout->addWidget(m_copiedToast);
    updateModelActivityOverlay();
}

void ContentView::buildHistoryColumn()
{
    m_historyContent = new HistoryColumn(m_viewModel, *m_settings, [this] { return m_state.isHistoryFocused; }, m_historyColumn);
    m_historyColumn->contentLayout()->addWidget(m_historyContent, 1);
    HistoryHeader* header = m_historyContent->header();
    connect(header, &HistoryHeader::addClicked, this, [this] {
        if (m_mode == ContentViewMode::detailOnly)
            return;
        Platform::mainScheduler().post([self = QPointer(this)] {
            if (self)
                self->addClipboardItemAndFocusPrompt();
        });
    });
    connect(header, &HistoryHeader::searchClicked, this, &ContentView::showHistorySearchForShortcut);
    connect(header, &HistoryHeader::pinClicked, this, &ContentView::toggleWindowPinning);
    connect(header, &HistoryHeader::preferencesClicked, this, [this] { m_viewModel.setShowSettings(true); });
    connect(m_historyContent, &HistoryColumn::closeSearchRequested, this, &ContentView::closeHistorySearch);
    connect(m_historyContent, &HistoryColumn::rowClicked, this, &ContentView::handleHistoryRowClick);
    connect(m_historyContent, &HistoryColumn::rowDoubleClicked, this, &ContentView::handleHistoryRowDoubleClick);
    connect(m_historyContent, &HistoryColumn::rowButtonPressed, this, &ContentView::historyRowButtonPressed);
    connect(m_historyContent, &HistoryColumn::rowButtonPressed, m_rowActions, &HistoryRowActions::press);
    HistoryListView* list = m_historyContent->list();
    m_rowActions->setPinnedDeleteBubble(new PinnedDeleteBubble(list->viewport()), [list](int historyIndex) -> std::optional<QRect> {
        const int row = list->historyModel()->rowOfHistoryIndex(historyIndex);
        if (row < 0)
            return std::nullopt;
        return HistoryRowDelegate::buttonRect(list->visualRect(list->historyModel()->index(row)), HistoryRowButton::remove);
    });
    connectHistorySearchField();
}

void ContentView::connectHistorySearchField()
{
    HistorySearchTextField* field = m_historyContent->searchField();
    connect(field, &HistorySearchTextField::moveUpRequested, this, [this](bool extending) { moveSelection(false, extending); });
    connect(field, &HistorySearchTextField::moveDownRequested, this, [this](bool extending) { moveSelection(true, extending); });
    connect(field, &HistorySearchTextField::submitRequested, this, &ContentView::historySearchSubmitted);
    connect(field, &HistorySearchTextField::focusBindingChanged, this, [this](bool focused) {
        m_syncedSearchFocus = focused;
        updateState([focused](ContentViewState& state) { state.isHistorySearchInputFocused = focused; });
    });
    connect(field, &HistorySearchTextField::editingChanged, this, [this](bool editing) {
        updateState([editing](ContentViewState& state) { state.isHistorySearchFieldEditing = editing; });
    });
}

void ContentView::updateState(const std::function<void(ContentViewState&)>& change)
{
    change(m_state);
    applyFocusToWidgets();
    syncHistoryColumn();
    if (m_copiedToast)
        m_copiedToast->setPresented(m_state.isCopiedToastVisible);
    if (m_detailColumn)
        refreshDetailColumn();
    Q_EMIT stateChanged();
}

void ContentView::syncHistoryColumn()
{
    if (!m_historyContent)
        return;
    m_historyContent->setSearchRowVisible(m_state.showHistorySearchInput);
    // Only a change of the binding moves the focus: a click elsewhere must not pull it back.
    if (m_state.isHistorySearchInputFocused != m_syncedSearchFocus) {
        m_syncedSearchFocus = m_state.isHistorySearchInputFocused;
        m_historyContent->setSearchFocusBinding(m_syncedSearchFocus);
    }
    m_historyContent->list()->viewport()->update();
}

bool ContentView::reactsIn(std::initializer_list<ContentViewMode> modes) const
{
    return std::find(modes.begin(), modes.end(), m_mode) != modes.end();
}

void ContentView::observeNotifications()
{
    using namespace NotificationNames;
    auto& center = NotificationCenter::defaultCenter();
    center.observe(quorvelWindowDidHide, this, [this](const Notification&) { handleWindowDidHide(); });
    center.observe(windowReadyForFocus, this, [this](const Notification&) { handleWindowReadyForFocus(); });
    center.observe(quorvelFocusPromptInput, this, [this](const Notification&) {
        if (reactsIn({ ContentViewMode::combined, ContentViewMode::detailOnly }))
            focusPromptInput();
    });
    center.observe(quorvelFocusClipboardHistorySearch, this, [this](const Notification&) { handleFocusClipboardHistorySearch(); });
    center.observe(quorvelFocusNoteInput, this,
        [this](const Notification& notification) { handleSideEditorFocus(notification, FocusTarget::noteEditor); });
    center.observe(quorvelFocusClipboardEditorInput, this,
        [this](const Notification& notification) { handleSideEditorFocus(notification, FocusTarget::clipboardEditor); });
    center.observe(quorvelFocusUpdatedResultInput, this,
        [this](const Notification& notification) { handleSideEditorFocus(notification, FocusTarget::updatedResultEditor); });
    center.observe(quorvelGlobalHotkeyRepeat, this, [this](const Notification&) { handleGlobalHotkeyRepeat(); });
    center.observe(quorvelWindowDidShow, this, [this](const Notification& notification) {
        if (m_historyContent)
            handleWindowDidShow(notification);
    });
}

void ContentView::observeViewModel()
{
    connect(&m_viewModel, &ContentViewModel::showSettingsChanged, this, &ContentView::openSettingsWhenRequested);
    connect(&m_viewModel, &ContentViewModel::historySearchQueryChanged, this, &ContentView::hideSearchWhenQueryCleared);
    connect(&m_viewModel, &ContentViewModel::localModelDownloadProgressChanged, this, &ContentView::updateModelActivityOverlay);
    connect(&m_viewModel, &ContentViewModel::localModelLoadingChanged, this, &ContentView::updateModelActivityOverlay);
}

void ContentView::showEvent(QShowEvent* event)
{
    LiquidGlassBackdrop::showEvent(event);
    if (QWindow* handle = window()->windowHandle())
        handle->installEventFilter(this);
    if (m_hasAppeared || event->spontaneous())
        return;
    m_hasAppeared = true;
    if (m_mode != ContentViewMode::detailOnly)
        onFirstAppearance();
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    LiquidGlassBackdrop::resizeEvent(event);
    m_toastLayer->setGeometry(rect());
    placeCopiedToast();
}

// Below the history header's buttons, so the capsule hides no control while it shows.
void ContentView::placeCopiedToast()
{
    if (!m_historyContent || !m_copiedToast)
        return;
    const HistoryHeader* header = m_historyContent->header();
    const int buttonsBottom = header->mapTo(this, QPoint(0, header->buttonRowBottom())).y();
    m_copiedToast->setTopInset(std::max(CopiedToastOverlay::topInset, buttonsBottom + 4));
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == window()->windowHandle())
        return m_keyboard->handleKeyPress(KeyPress::fromEvent(*static_cast<QKeyEvent*>(event)));
    return LiquidGlassBackdrop::eventFilter(watched, event);
}

void ContentView::onFirstAppearance()
{
    m_viewModel.checkAccessibilityPermission();
    askAboutAutomaticUpdatesLater();
    installKeyMonitor();
}

void ContentView::askAboutAutomaticUpdatesLater()
{
    if (!SoftwareUpdates::shouldAskAboutAutomaticChecks())
        return;
    // An answer given meanwhile (in the settings window, say) cancels the question.
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(autoUpdateQuestionDelayMs), [self = QPointer(this)] {
        if (self && SoftwareUpdates::shouldAskAboutAutomaticChecks())
            self->updateState([](ContentViewState& state) { state.showAutoUpdatePrompt = true; });
    });
}

void ContentView::installKeyMonitor()
{
    if (m_commandDeleteMonitor)
        return;
    // A dialog on screen owns the keyboard: the delete keys must not reach the history behind it.
    m_commandDeleteMonitor = std::make_unique<ApplicationKeyMonitor>([this](QKeyEvent* event) {
        return !QApplication::activeModalWidget() && m_monitoredKeyHandler(event);
    });
}

void ContentView::setMonitoredKeyHandler(std::function<bool(QKeyEvent*)> handler)
{
    m_monitoredKeyHandler = std::move(handler);
}

void ContentView::handleWindowDidHide()
{
    m_commandDeleteMonitor.reset();
    dismissSaveChangesConfirmation();
}

// The detail column.

void ContentView::observeDetailColumn()
{
    using VM = ContentViewModel;
    for (auto changed : { &VM::originalTextChanged, &VM::updatedContentChanged, &VM::grabbedTextChanged,
                          &VM::grabbedRichTextChanged, &VM::multiSelectionPreviewItemsChanged, &VM::isProcessingChanged,
                          &VM::updatedTextHistoryChanged, &VM::updatedTextHistoryIndexChanged,
                          &VM::selectedClipboardIndicesInOrderChanged, &VM::clipboardHistoryNoteSnapshotChanged,
                          &VM::clipboardHistorySnapshotChanged, &VM::sidePanelModeChanged, &VM::noteDraftIndexChanged })
        connect(&m_viewModel, changed, this, &ContentView::refreshOriginalUpdatedView);
    for (auto changed : { &VM::sidePanelModeChanged, &VM::noteDraftTextChanged, &VM::noteDraftIndexChanged,
                          &VM::clipboardEditorDraftTextChanged, &VM::clipboardEditorIndexChanged,
                          &VM::updatedResultDraftTextChanged, &VM::textSideEditorSelectionRangeChanged,
                          &VM::clipboardHistorySnapshotChanged, &VM::historyFilterChanged })
        connect(&m_viewModel, changed, this, &ContentView::refreshDetailColumn);
    connect(&m_viewModel, &VM::showTextSideEditorEscapeConfirmationChanged, this, &ContentView::refreshSaveChangesConfirmation);
    // The formatting notice follows the rich-text setting.
    connect(m_settings, &ContentViewSettings::changed, this, &ContentView::refreshDetailColumn);
    for (auto mode : { VM::SidePanelMode::note, VM::SidePanelMode::clipboardEditor, VM::SidePanelMode::updatedResult })
        bindEditorSignals(mode);
    refreshOriginalUpdatedView();
    refreshDetailColumn();
}

void ContentView::bindEditorSignals(ContentViewModel::SidePanelMode mode)
{
    using Mode = ContentViewModel::SidePanelMode;
    TextSideEditor* editor = m_detailColumn->editor(mode)->editor();
    connect(editor, &TextSideEditor::textEdited, this, [this, mode](const QString& text) {
        if (mode == Mode::note)
            m_viewModel.setNoteDraftText(text);
        else if (mode == Mode::clipboardEditor)
            m_viewModel.setClipboardEditorDraftText(text);
        else
            m_viewModel.setUpdatedResultDraftText(text);
    });
    connect(editor, &TextSideEditor::selectionEdited, &m_viewModel, &ContentViewModel::setTextSideEditorSelectionRange);
    connect(editor, &TextSideEditor::focusEdited, this, [this, mode](bool focused) {
        updateState([mode, focused](ContentViewState& state) {
            if (mode == Mode::note)
                state.isNoteFocused = focused;
            else if (mode == Mode::clipboardEditor)
                state.isClipboardEditorFocused = focused;
            else
                state.isUpdatedResultFocused = focused;
        });
    });
}

void ContentView::refreshDetailColumn()
{
    const ContentViewModel::SidePanelMode mode = m_viewModel.sidePanelMode();
    m_detailColumn->showMode(mode);
    if (mode != ContentViewModel::SidePanelMode::detail)
        configureEditor(mode);
    if (m_modelActivityOverlay && m_modelActivityOverlay->parentWidget() == m_detailColumn)
        m_modelActivityOverlay->raise();
}

void ContentView::configureEditor(ContentViewModel::SidePanelMode mode)
{
    using Mode = ContentViewModel::SidePanelMode;
    const OptionalIndex numbered
        = SidePanelPresentation::numberedIndex(mode, m_viewModel.noteDraftIndex(), m_viewModel.clipboardEditorIndex());
    SidePanelEditor::Configuration configuration;
    configuration.texts = SidePanelPresentation::editor(mode, numbered ? m_viewModel.displayNumber(*numbered) : std::nullopt,
                                                        m_viewModel.clipboardEditorRemovesFormatting());
    TextSideEditor::Configuration& editor = configuration.editor;
    switch (mode) {
    case Mode::note:
        editor.text = m_viewModel.noteDraftText();
        editor.isFocused = m_state.isNoteFocused;
        editor.focusRequestID = m_state.noteFocusRequestID;
        break;
    case Mode::clipboardEditor:
        editor.text = m_viewModel.clipboardEditorDraftText();
        editor.isFocused = m_state.isClipboardEditorFocused;
        editor.focusRequestID = m_state.clipboardEditorFocusRequestID;
        break;
    case Mode::updatedResult:
        editor.text = m_viewModel.updatedResultDraftText();
        editor.isFocused = m_state.isUpdatedResultFocused;
        editor.focusRequestID = m_state.updatedResultFocusRequestID;
        break;
    case Mode::detail:
        return;
    }
    editor.selectionRange = m_viewModel.textSideEditorSelectionRange();
    editor.moveCursorToEndOnFocusRequest = m_state.moveTextSideEditorCursorToEndOnFocusRequest;
    editor.fontSize = 13;
    editor.onCommit = [this] { commitSidePanelIfPossible(); };
    editor.onEscape = [this] { closeSidePanelOrConfirm(); };
    configuration.canSave = m_viewModel.canSaveSidePanelDraft();
    configuration.onRevert = [this] { revertSidePanel(); };
    configuration.onSave = [this] { commitSidePanelIfPossible(); };
    m_detailColumn->editor(mode)->apply(configuration);
}

void ContentView::refreshOriginalUpdatedView()
{
    const ContentViewModel& vm = m_viewModel;
    const OptionalIndex single = vm.singleSelectedIndex();
    OriginalUpdatedView::Configuration c;
    c.originalText = vm.originalText();
    c.updatedText = vm.updatedContent();
    c.grabbedText = vm.grabbedText();
    c.grabbedRichText = vm.grabbedRichText();
    c.multiSelectionItems = vm.multiSelectionPreviewItems();
    c.onCopied = [this] {
        if (ContentViewLayout::showsCopiedToast(m_mode))
            showCopiedToast();
        else
            Q_EMIT copiedElsewhere();
    };
    c.onNoteOriginal = [this] { noteOriginalAction(); };
    c.isNoteOriginalEnabled = single.has_value();
    c.isNoteOriginalActive = vm.isEditingNoteForSelection();
    c.hasOriginalNote = single && !vm.noteText(*single).trimmed().isEmpty();
    c.onEditOriginal = [this] { editSelectedItem(); };
    c.isEditOriginalEnabled = vm.singleSelectedTextIndex().has_value();
    c.onEditUpdated = [this] { editUpdatedAction(); };
    c.isEditUpdatedEnabled = !vm.isProcessing() && !vm.isDeferredUpdatedHistoryDisplay();
    c.canClearOriginal = vm.canClearOriginal();
    c.canClearUpdated = vm.canClearUpdated();
    c.onRegenerate = [this] { m_viewModel.regenerate(); };
    c.canRegenerate = !vm.isProcessing() && vm.lastPrompt().has_value();
    c.updatedTextVersionLabel = vm.updatedTextVersionLabel();
    c.canGoToPreviousVersion = vm.canGoToPreviousVersion();
    c.canGoToNextVersion = vm.canGoToNextVersion();
    c.onGoToPreviousVersion = [this] { m_viewModel.goToPreviousVersion(); };
    c.onGoToNextVersion = [this] { m_viewModel.goToNextVersion(); };
    c.isDeferredUpdatedHistoryDisplay = vm.isDeferredUpdatedHistoryDisplay();
    c.contentSpacing = 6;
    if (vm.isProcessing())
        c.runningPrompt = vm.lastPrompt().value_or(QString());
    m_detailColumn->originalUpdatedView()->apply(c);
}

void ContentView::later(std::function<void()> work)
{
    Platform::mainScheduler().post([self = QPointer(this), work = std::move(work)] {
        if (self)
            work();
    });
}

void ContentView::requestFocus(const QString& name) { NotificationCenter::defaultCenter().post(name); }

void ContentView::commitSidePanelIfPossible()
{
    using Mode = ContentViewModel::SidePanelMode;
    if (!m_viewModel.canSaveSidePanelDraft())
        return;
    if (m_viewModel.sidePanelMode() == Mode::clipboardEditor && m_viewModel.clipboardEditorDraftMatchesOtherItem()) {
        later([this] {
            m_viewModel.saveClipboardEditorDraft();
            requestFocus(NotificationNames::quorvelRequestFocusPromptInput);
        });
        return;
    }
    later([this] {
        finishSidePanel([this] { m_viewModel.commitNoteDraft(); }, [this] { m_viewModel.commitClipboardEditorDraft(); },
                        [this] { m_viewModel.commitUpdatedResultDraft(); });
    });
}

void ContentView::revertSidePanel()
{
    later([this] { cancelSidePanel(); });
}

void ContentView::cancelSidePanel()
{
    finishSidePanel([this] { m_viewModel.cancelNoteDraft(); }, [this] { m_viewModel.cancelClipboardEditorDraft(); },
                    [this] { m_viewModel.closeUpdatedResultEditor(); });
}

void ContentView::closeSidePanelOrConfirm()
{
    later([this] {
        if (m_viewModel.hasUnsavedSidePanelChanges())
            setSaveChangesConfirmationShown(true);
        else
            cancelSidePanel();
    });
}

void ContentView::finishSidePanel(const std::function<void()>& note, const std::function<void()>& clipboardEditor,
                                  const std::function<void()>& updatedResult)
{
    switch (m_viewModel.sidePanelMode()) {
    case ContentViewModel::SidePanelMode::note:
        note();
        break;
    case ContentViewModel::SidePanelMode::clipboardEditor:
        clipboardEditor();
        break;
    case ContentViewModel::SidePanelMode::updatedResult:
        updatedResult();
        break;
    case ContentViewModel::SidePanelMode::detail:
        break;
    }
    requestFocus(NotificationNames::quorvelRequestFocusPromptInput);
}

void ContentView::noteOriginalAction()
{
    if (!m_viewModel.singleSelectedIndex())
        return;
    if (m_viewModel.isEditingNoteForSelection()) {
        commitSidePanelIfPossible();
        return;
    }
    later([this] { openNoteForSelection(); });
}

void ContentView::openNoteForSelection()
{
    const OptionalIndex index = m_viewModel.singleSelectedIndex();
    if (!index)
        return;
    m_viewModel.openNoteEditor(*index);
    requestFocus(NotificationNames::quorvelRequestFocusNoteInput);
}

void ContentView::editSelectedItem()
{
    if (!m_viewModel.singleSelectedTextIndex())
        return;
    later([this] {
        m_viewModel.openClipboardEditorForSelection();
        requestFocus(NotificationNames::quorvelRequestFocusClipboardEditorInput);
    });
}

void ContentView::editUpdatedAction()
{
    later([this] {
        m_viewModel.openUpdatedResultEditor();
        requestFocus(NotificationNames::quorvelRequestFocusUpdatedResultInput);
    });
}

void ContentView::showCopiedToast()
{
    if (m_copiedToast)
        placeCopiedToast();
    updateState([](ContentViewState& state) { state.isCopiedToastVisible = true; });
}

void ContentView::setSaveChangesConfirmationShown(bool shown)
{
    m_viewModel.setShowTextSideEditorEscapeConfirmation(shown);
}

void ContentView::refreshSaveChangesConfirmation()
{
    if (!m_viewModel.showTextSideEditorEscapeConfirmation()) {
        dismissSaveChangesConfirmation();
        return;
    }
    if (m_textSideEditorConfirmationKeyMonitor)
        return;
    m_textSideEditorConfirmationKeyMonitor = std::make_unique<ApplicationKeyMonitor>(
        [this](QKeyEvent* event) { return handleSaveChangesConfirmationKey(event); });
    DialogRequest request;
    request.style = DialogRequest::Style::warning;
    request.message = QStringLiteral("Save Changes?");
    request.informativeText = QStringLiteral("Save your changes before closing this panel, or revert to discard them.");
    request.buttons = { { QStringLiteral("Save  \u21A9"), DialogRequest::ButtonRole::defaultAction, m_viewModel.canSaveSidePanelDraft() },
                        { QStringLiteral("Revert  Esc"), DialogRequest::ButtonRole::destructive } };
    m_saveChangesTicket = m_dialogs->present(request, [self = QPointer(this)](const DialogAnswer& answer) {
        if (self && answer.buttonIndex == 0)
            self->saveChangesAnswerSave();
        else if (self)
            self->saveChangesAnswerRevert();
    });
}

void ContentView::dismissSaveChangesConfirmation()
{
    // The key monitor lives exactly as long as the question is up.
    if (!m_textSideEditorConfirmationKeyMonitor)
        return;
    m_textSideEditorConfirmationKeyMonitor.reset();
    m_dialogs->dismiss(std::exchange(m_saveChangesTicket, 0));
}

void ContentView::saveChangesAnswerSave()
{
    later([this] {
        setSaveChangesConfirmationShown(false);
        commitSidePanelIfPossible();
    });
}

void ContentView::saveChangesAnswerRevert()
{
    later([this] {
        setSaveChangesConfirmationShown(false);
        later([this] { cancelSidePanel(); });
    });
}

bool ContentView::handleSaveChangesConfirmationKey(QKeyEvent* event)
{
    if (!m_viewModel.showTextSideEditorEscapeConfirmation())
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_viewModel.canSaveSidePanelDraft())
            saveChangesAnswerSave();
        return true;
    case Qt::Key_Escape:
        saveChangesAnswerRevert();
        return true;
    default:
        return false;
    }
}

void ContentView::setSideEditorSelection(qsizetype location, qsizetype length)
{
    m_viewModel.setTextSideEditorSelectionRange({ location, length });
}

void ContentView::typeIntoHistorySearch(const QString& text)
{
    updateState([](ContentViewState& state) {
        state.showHistorySearchInput = true;
        state.isHistoryFocused = true;
        state.isHistorySearchInputFocused = true;
    });
    m_viewModel.setHistorySearchQuery(m_viewModel.historySearchQuery() + text);
}

void ContentView::handleWindowReadyForFocus()
{
    if (!reactsIn({ ContentViewMode::combined, ContentViewMode::historyOnly }))
        return;
    installKeyMonitor();
    // An open side editor keeps its focus and the selection it edits; a search the user opened
    // (Ctrl+F from the detail panel makes this panel active) keeps the keys typed into it.
    if (m_viewModel.isTextSideEditorOpen() || state().isHistorySearchInputFocused)
        return;
    if (!m_settings->isMainWindowPinned())
        m_viewModel.selectDefaultClipboardItem(false);
    if (!m_viewModel.grabbedText().trimmed().isEmpty())
        NotificationCenter::defaultCenter().post(NotificationNames::quorvelRequestFocusPromptInput);
    else
        focusHistoryList();
}

// The application delegate made this panel active for the search.
void ContentView::handleFocusClipboardHistorySearch()
{
    if (reactsIn({ ContentViewMode::combined, ContentViewMode::historyOnly }))
        updateState(openHistorySearch);
}

void ContentView::handleSideEditorFocus(const Notification& notification, FocusTarget target)
{
    if (!reactsIn({ ContentViewMode::combined, ContentViewMode::detailOnly }))
        return;
    const auto request = SideEditorFocusRequest::fromUserInfo(notification.userInfo);
    updateState([&](ContentViewState& state) { state.moveTextSideEditorCursorToEndOnFocusRequest = request.moveCursorToEnd; });
    if (request.selection) {
        Platform::mainScheduler().post([viewModel = QPointer(&m_viewModel), selection = *request.selection] {
            if (viewModel)
                viewModel->setTextSideEditorSelectionRange(selection);
        });
    }
    moveFocus(target);
}

void ContentView::handleGlobalHotkeyRepeat()
{
    if (!reactsIn({ ContentViewMode::combined, ContentViewMode::historyOnly }))
        return;
    updateState([](ContentViewState& state) {
        state.isInputFocused = false;
        state.isHistoryFocused = true;
    });
    moveSelection(true, false);
}

void ContentView::openSettingsWhenRequested()
{
    if (!m_viewModel.showSettings())
        return;
    m_viewModel.setShowSettings(false);
    NotificationCenter::defaultCenter().post(NotificationNames::quorvelShowPreferences);
}

void ContentView::hideSearchWhenQueryCleared()
{
    if (!m_viewModel.historySearchQuery().isEmpty())
        return;
    updateState([](ContentViewState& state) {
        state.showHistorySearchInput = false;
        state.isHistorySearchInputFocused = false;
        state.isHistorySearchFieldEditing = false;
        state.isHistoryFocused = true;
    });
}

void ContentView::showHistorySearchForShortcut()
{
    // The search's keys reach it only in the active window. The detail panel asks for this panel;
    // so does this panel's key monitor, which sees the keys typed in the detail panel too.
    const QWidget* active = QApplication::activeWindow();
    if (m_mode == ContentViewMode::detailOnly || (active && active != window())) {
        NotificationCenter::defaultCenter().post(NotificationNames::quorvelRequestFocusClipboardHistorySearch);
        return;
    }
    updateState(openHistorySearch);
}

void ContentView::closeHistorySearch()
{
    // Emptying the query brings back the selection from before the search.
    m_viewModel.setHistorySearchQuery({});
    updateState([](ContentViewState& state) {
        state.showHistorySearchInput = false;
        state.isHistorySearchInputFocused = false;
        state.isHistorySearchFieldEditing = false;
        state.isHistoryFocused = true;
    });
}

void ContentView::toggleWindowPinning()
{
    const bool pinned = AppSettings::isMainWindowPinned();
    Platform::userDefaults().setValue(QString::fromLatin1(AppSettings::mainWindowPinnedKey), !pinned);
    NotificationCenter::defaultCenter().post(NotificationNames::quorvelMainWindowPinningChanged);
}

void ContentView::resetForFreshShow()
{
    updateState([](ContentViewState& state) {
        state.showHistorySearchInput = false;
        state.selectedSuggestionIndex.reset();
        state.lastCommandNumberShortcutNumber.reset();
        state.lastCommandNumberShortcutDate = TimePoint::min();
        state.lastDeletedIndex.reset();
        state.suppressClipboardItemDoubleClickUntil = TimePoint::min();
        state.pinnedDeleteTooltipIndex.reset();
        state.isCopiedToastVisible = false;
        state.showErrorAlert = false;
        state.showAutoUpdatePrompt = false;
        state.showAIProviderPopover = false;
    });
    m_rowActions->resetForFreshShow();
    m_viewModel.setClipboardHistoryPage(0);
    m_textSideEditorConfirmationKeyMonitor.reset();
    m_viewModel.dismissPromptsAndAlerts(false);
}

void ContentView::handleHistoryRowClick(int index, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool command = modifiers.testFlag(Qt::ControlModifier) && !shift;
    const bool toggling = command || (!shift && m_viewModel.selectedClipboardIndexSet().contains(index));
    m_viewModel.clickClipboardItem(index, shift, toggling);
}

void ContentView::handleHistoryRowDoubleClick(int index)
{
    const bool suppressed = Platform::clock().now() < m_state.suppressClipboardItemDoubleClickUntil;
    const bool justDeleted = m_state.lastDeletedIndex == index;
    updateState([](ContentViewState& state) { state.lastDeletedIndex.reset(); });
    if (!suppressed && !justDeleted)
        runItemActionForCommandNumber(index);
}

void ContentView::runItemActionForCommandNumber(int index)
{
    m_keyboard->runItemActionForCommandNumber(index);
}

void ContentView::addClipboardItemAndFocusPrompt()
{
    m_viewModel.addManualClipboardItem();
    NotificationCenter::defaultCenter().post(NotificationNames::quorvelRequestFocusPromptInput);
}

void ContentView::syncSideEditorSelection(bool moveCursorToEnd, std::optional<TextRange> selection)
{
    QString request;
    switch (m_viewModel.sidePanelMode()) {
    case ContentViewModel::SidePanelMode::note:
        request = NotificationNames::quorvelRequestFocusNoteInput;
        break;
    case ContentViewModel::SidePanelMode::clipboardEditor:
        request = NotificationNames::quorvelRequestFocusClipboardEditorInput;
        break;
    case ContentViewModel::SidePanelMode::updatedResult:
        request = NotificationNames::quorvelRequestFocusUpdatedResultInput;
        break;
    case ContentViewModel::SidePanelMode::detail:
        return;
    }
    const QVariantMap userInfo = SideEditorFocusRequest { moveCursorToEnd, selection }.toUserInfo();
    Platform::mainScheduler().post([request, userInfo] { NotificationCenter::defaultCenter().post(request, {}, userInfo); });
}

void ContentView::handleWindowDidShow(const Notification& notification)
{
    resetForFreshShow();
    const QVariant value = notification.userInfo.value(NotificationUserInfoKeys::wasAlreadyVisible);
    const bool wasAlreadyVisible = value.metaType() == QMetaType::fromType<bool>() && value.toBool();
    if (!(m_settings->isMainWindowPinned() && wasAlreadyVisible) && m_mode != ContentViewMode::detailOnly)
        m_viewModel.selectDefaultClipboardItem(true);
    const std::optional<int> newest = m_viewModel.historySearch().lastVisibleIndex(int(m_viewModel.clipboardHistorySnapshot().size()));
    if (!newest)
        return;
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(showScrollDelayMs), [self = QPointer(this), index = *newest] {
        if (self)
            self->m_historyContent->scrollToHistoryIndexAtTop(index);
    });
}

QString ContentView::itemDateText(TimePoint date)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    return english.toString(QDateTime::fromMSecsSinceEpoch(milliseconds.count()), QStringLiteral("MMM d"));
}

void ContentView::focusHistoryList() { moveFocus(FocusTarget::historyList); }
void ContentView::focusPromptInput() { moveFocus(FocusTarget::promptInput); }
void ContentView::focusNoteEditor() { moveFocus(FocusTarget::noteEditor); }
void ContentView::focusClipboardEditor() { moveFocus(FocusTarget::clipboardEditor); }
void ContentView::focusUpdatedResultEditor() { moveFocus(FocusTarget::updatedResultEditor); }

void ContentView::moveFocus(FocusTarget target)
{
    // Made twice: the field may only become focusable after the turn that showed it.
    auto perform = [self = QPointer(this), target] {
        if (self)
            self->updateState([target](ContentViewState& state) { state.applyFocusMove(target); });
    };
    Platform::mainScheduler().post(perform);
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(focusRepeatDelayMs), perform);
}

void ContentView::applyFocusToWidgets()
{
    if (m_state.isHistoryFocused && m_historyColumn && !m_historyColumn->containsFocus())
        m_historyColumn->setFocus(Qt::OtherFocusReason);
    if (m_promptInput && m_state.isInputFocused != m_promptInput->containsFocus()) {
        if (m_state.isInputFocused)
            m_promptInput->editor()->setFocus(Qt::OtherFocusReason);
        else
            m_promptInput->editor()->clearFocus();
    }
}

void ContentView::syncFocusFromWidgets()
{
    // A flag without its widget in this view stays as the view's handlers set it.
    const bool history = m_historyColumn ? m_historyColumn->containsFocus() : m_state.isHistoryFocused;
    const bool input = m_promptInput ? m_promptInput->containsFocus() : m_state.isInputFocused;
    if (history != m_state.isHistoryFocused || input != m_state.isInputFocused) {
        updateState([history, input](ContentViewState& state) {
            state.isHistoryFocused = history;
            state.isInputFocused = input;
        });
    }
}

void ContentView::moveSelection(bool down, bool extending)
{
    ClipboardHistorySearchController& search = m_viewModel.historySearch();
    const int length = int(m_viewModel.clipboardHistorySnapshot().size());
    const HistorySelectionStep::VisibleRows rows {
        m_viewModel.visibleHistoryCount(),
        [&](int index) { return search.position(index, length); },
        [&](int position) { return search.historyIndex(position, length); },
        [&] { return search.lastVisibleIndex(length); },
    };
    if (const auto target = HistorySelectionStep::target(m_viewModel.selectedClipboardIndicesInOrder(), down, rows))
        m_viewModel.requestClipboardSelection(*target, extending, false);
}

bool ContentView::cyclePromptSuggestion(ulong eventTimestamp)
{
    const QStringList& suggestions = m_viewModel.promptSuggestions();
    if (suggestions.isEmpty())
        return false;
    // The window's key handling and the field may both see one press.
    if (eventTimestamp != 0 && m_state.lastPromptSuggestionTabEventTimestamp == double(eventTimestamp))
        return true;
    const int shown = int(PromptSuggestions::shown(suggestions).size());
    updateState([&](ContentViewState& state) {
        if (eventTimestamp != 0)
            state.lastPromptSuggestionTabEventTimestamp = double(eventTimestamp);
        state.selectedSuggestionIndex = PromptSuggestions::nextIndex(state.selectedSuggestionIndex, shown);
    });
    return true;
}

bool ContentView::applySelectedPromptSuggestion()
{
    const std::optional<QString> suggestion
        = PromptSuggestions::highlighted(m_state.selectedSuggestionIndex, m_viewModel.promptSuggestions());
    if (!suggestion)
        return false;
    Platform::mainScheduler().post([self = QPointer(this), text = *suggestion] {
        if (self)
            self->useSuggestion(text);
    });
    return true;
}

void ContentView::useSuggestion(const QString& suggestion)
{
    m_viewModel.setInputText(suggestion);
    m_viewModel.setPromptSuggestions({});
    updateState([](ContentViewState& state) {
        state.selectedSuggestionIndex.reset();
        state.isInputFocused = true;
    });
}

void ContentView::updateModelActivityOverlay()
{
    if (!m_modelActivityOverlay)
        return;
    const OptionalDownloadProgress& progress = m_viewModel.localModelDownloadProgress();
    const auto activity = ContentViewLayout::modelActivity(progress.has_value(), m_viewModel.localModelLoading());
    if (activity != ContentViewLayout::ModelActivity::none) {
        // The models are read anew each time: the settings may have changed since the last run.
        const QString models = ModelActivityText::localModelDisplayLine(AppSettings::currentLocalTextModelId(),
                                                                        AppSettings::currentLocalImageModelId());
        if (progress)
            m_modelActivityPanel->showDownload(*progress, models);
        else
            m_modelActivityPanel->showLoading(models);
    }
    m_modelActivityOverlay->setActivity(activity);
}
