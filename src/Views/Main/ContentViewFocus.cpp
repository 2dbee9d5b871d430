// ContentView: keyboard focus, and the moves the keys make (selection steps, suggestion pills).

#include "ContentView.h"

#include "HistoryColumn.h"
#include "HistoryColumnContainer.h"
#include "HistoryListView.h"
#include "HistorySelectionStep.h"
#include "PromptInputView.h"
#include "PromptSuggestions.h"
#include "SidePanelEditor.h"
#include "History/ClipboardHistorySearchController.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Views/Components/CustomTextEditor.h"
#include "Workflow/ContentViewModel.h"

#include <QPointer>

namespace {

// The focus target of the side panel's editor; none for the detail view, which has no editor.
std::optional<PanelFocus::Target> sideEditorTarget(ContentViewModel::SidePanelMode mode)
{
    switch (mode) {
    case ContentViewModel::SidePanelMode::note:
        return PanelFocus::Target::noteInput;
    case ContentViewModel::SidePanelMode::clipboardEditor:
        return PanelFocus::Target::clipboardEditorInput;
    case ContentViewModel::SidePanelMode::updatedResult:
        return PanelFocus::Target::updatedResultInput;
    case ContentViewModel::SidePanelMode::detail:
        break;
    }
    return std::nullopt;
}

} // namespace

void ContentView::focusHistoryList() { moveFocus(FocusTarget::historyList); }
void ContentView::focusPromptInput() { moveFocus(FocusTarget::promptInput); }
void ContentView::focusNoteEditor() { moveFocus(FocusTarget::noteEditor); }
void ContentView::focusClipboardEditor() { moveFocus(FocusTarget::clipboardEditor); }
void ContentView::focusUpdatedResultEditor() { moveFocus(FocusTarget::updatedResultEditor); }

void ContentView::moveFocus(FocusTarget target, FocusMove move)
{
    // Made twice: the field may only become focusable after the turn that showed it.
    auto perform = [self = QPointer(this), target, move] {
        if (!self || (move == FocusMove::placement && self->readyFocus() == ReadyFocus::stays))
            return;
        self->updateState([target](ContentViewState& state) { state.applyFocusMove(target); });
        // The flag holds for any control of the column (a toolbar button Tab reached, say); a
        // move asked for goes to the list itself.
        if (target == FocusTarget::historyList)
            self->focusHistoryListWidget();
    };
    Platform::mainScheduler().post(perform);
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(focusRepeatDelayMs), perform);
}

void ContentView::focusHistoryListWidget()
{
    // Straight to the list: the card may hold the focus already (the list was hidden), and then
    // asking the card again brings no focus-in for it to hand on. An empty history keeps the card.
    if (!m_historyContent)
        return;
    HistoryListView* list = m_historyContent->list();
    if (list->isVisible() && !list->hasFocus())
        list->setFocus(Qt::OtherFocusReason);
    else if (!list->isVisible())
        m_historyColumn->setFocus(Qt::OtherFocusReason);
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

void ContentView::handleSideEditorFocus(const SideEditorFocusRequest& request, FocusTarget target)
{
    if (!reactsIn({ ContentViewMode::combined, ContentViewMode::detailOnly }))
        return;
    updateState([&](ContentViewState& state) { state.moveTextSideEditorCursorToEndOnFocusRequest = request.moveCursorToEnd; });
    if (request.selection) {
        Platform::mainScheduler().post([viewModel = QPointer(&m_viewModel), selection = *request.selection] {
            if (viewModel)
                viewModel->sideEditors().setSelectionRange(selection);
        });
    }
    moveFocus(target);
}

void ContentView::syncSideEditorSelection(bool moveCursorToEnd, std::optional<TextRange> selection)
{
    const std::optional<PanelFocus::Target> target = sideEditorTarget(m_viewModel.sideEditors().mode());
    if (!target)
        return;
    Platform::mainScheduler().post([focus = QPointer(&m_viewModel.panelFocus()), target = *target,
                                    editor = SideEditorFocusRequest { moveCursorToEnd, selection }] {
        if (focus)
            focus->request(target, editor);
    });
}

void ContentView::setSideEditorSelection(qsizetype location, qsizetype length)
{
    m_viewModel.sideEditors().setSelectionRange({ location, length });
}

void ContentView::moveSelection(bool down, bool extending)
{
    const ClipboardHistorySearchController& search = m_viewModel.historySearch().filter();
    const int length = int(m_viewModel.clipboardHistorySnapshot().size());
    const HistorySelectionStep::VisibleRows rows {
        m_viewModel.historySearch().visibleCount(),
        [&](int index) { return search.position(index, length); },
        [&](int position) { return search.historyIndex(position, length); },
        [&] { return search.lastVisibleIndex(length); },
    };
    if (const auto target = HistorySelectionStep::target(m_viewModel.selectedClipboardIndicesInOrder(), down, rows))
        m_viewModel.requestClipboardSelection(*target, extending, false);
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
