/*
 * Carries out the presses on a history row's icons. press() reads the row's state from the view
 * model and hands it to one method per button, and each of these starts with beginAction, which
 * opens the double-click pause. Deleting an unstarred row goes through the note question, while a
 * starred row only gets a bubble that closes by itself. Work that runs later holds QPointers,
 * since the model, the focus object or this object may be gone by then.
 */
#include "HistoryRowActions.h"

#include "ContentView.h"
#include "RowActionDialogs.h"
#include "Model/AppSettings.h"
#include "Platform/Clock.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Views/Components/DialogPresenter.h"
#include "Views/Components/PinnedDeleteBubble.h"
#include "Workflow/ContentViewModel.h"

HistoryRowActions::HistoryRowActions(ContentView& view)
    : QObject(&view)
    , m_view(view)
{
}

void HistoryRowActions::setPinnedDeleteBubble(PinnedDeleteBubble* bubble, ButtonRect deleteButtonRect)
{
    m_bubble = bubble;
    m_deleteButtonRect = std::move(deleteButtonRect);
}

void HistoryRowActions::beginAction(bool dismissBubble)
{
    // A press at 1000 ms keeps double clicks off until 1450 ms; a further press moves the end on.
    const TimePoint until = Platform::clock().now() + doubleClickSuppression;
    m_view.updateState([until](ContentViewState& state) { state.suppressClipboardItemDoubleClickUntil = until; });
    if (dismissBubble)
        dismissPinnedDeleteTooltip();
}

void HistoryRowActions::press(int index, HistoryRowButton button)
{
    ContentViewModel& model = m_view.viewModel();
    using Mode = ContentViewModel::SidePanelMode;
    switch (button) {
    case HistoryRowButton::source:
        // The temporary shared pointer lives until the call returns, so the raw pointer is valid
        // throughout it.
        showSourceContext(model.clipboardHistoryRow(index).get());
        return;
    case HistoryRowButton::star:
        toggleStar(index, model.isPinned(index));
        return;
    case HistoryRowButton::remove:
        deleteRowItem(index, model.isPinned(index));
        return;
    case HistoryRowButton::note:
        // The editor counts as open only when it shows this very row. With row 2's note open, a
        // press on row 5 opens row 5's note instead of saving.
        runRowEditorAction(model.sideEditors().mode() == Mode::note && model.sideEditors().noteDraftIndex() == index, index,
                           [model = QPointer(&model)](int row) { if (model) model->openNoteEditor(row); },
                           PanelFocus::Target::noteInput);
        return;
    case HistoryRowButton::edit:
        runRowEditorAction(model.sideEditors().mode() == Mode::clipboardEditor && model.sideEditors().clipboardEditorIndex() == index,
                           index, [model = QPointer(&model)](int row) { if (model) model->openClipboardEditor(row); },
                           PanelFocus::Target::clipboardEditorInput);
        return;
    }
}

void HistoryRowActions::showSourceContext(const ClipboardSourceContext* context)
{
    beginAction(true);
    showClipboardSourceInfo(context);
}

void HistoryRowActions::toggleStar(int index, bool isPinned)
{
    beginAction(true);
    m_view.viewModel().setPinnedForSelection(index, !isPinned);
}

void HistoryRowActions::deleteRowItem(int index, bool isPinned)
{
    // The bubble is left alone here: a starred row shows it again below, and the other path
    // dismisses it itself.
    beginAction(false);
    if (isPinned) {
        // A starred row is not deleted, so no index may stay marked as the last deleted one.
        m_view.updateState([](ContentViewState& state) { state.lastDeletedIndex.reset(); });
        showPinnedDeleteTooltip(index);
        return;
    }
    dismissPinnedDeleteTooltip();
    m_view.updateState([index](ContentViewState& state) { state.lastDeletedIndex = index; });
    deleteItemWithConfirmation(index);
}

void HistoryRowActions::runRowEditorAction(bool editorOpen, int index, std::function<void(int)> open,
                                           PanelFocus::Target focusTarget)
{
    beginAction(true);
    if (editorOpen) {
        if (m_commitSidePanel)
            m_commitSidePanel();
        return;
    }
    // The focus request comes after open(), so that the editor it is meant for has been asked for
    // first.
    Platform::mainScheduler().post([open = std::move(open), index, focus = QPointer(&m_view.viewModel().panelFocus()), focusTarget] {
        open(index);
        if (focus)
            focus->request(focusTarget);
    });
}

void HistoryRowActions::showPinnedDeleteTooltip(int index)
{
    // A posted timer is not taken back; the token lets it find out whether it still has anything
    // to close.
    const quint64 token = m_tooltipDismissTask.start();
    m_view.updateState([index](ContentViewState& state) { state.pinnedDeleteTooltipIndex = index; });
    // Without a bubble, or when the row's button has no place on screen, only the state is set;
    // the timer still clears it.
    if (m_bubble && m_deleteButtonRect) {
        if (const auto button = m_deleteButtonRect(index))
            m_bubble->showBeside(*button);
    }
    Platform::mainScheduler().postAfter(pinnedDeleteTooltipDuration, [self = QPointer(this), token] {
        if (!self || !self->m_tooltipDismissTask.isCurrent(token))
            return;
        self->m_tooltipDismissTask.finish(token);
        self->m_view.updateState([](ContentViewState& state) { state.pinnedDeleteTooltipIndex.reset(); });
        if (self->m_bubble)
            self->m_bubble->dismiss(true);
    });
}

void HistoryRowActions::dismissPinnedDeleteTooltip()
{
    m_tooltipDismissTask.cancel();
    // The state is touched only when an index is set, so the frequent calls without a bubble cause
    // no update.
    if (m_view.state().pinnedDeleteTooltipIndex)
        m_view.updateState([](ContentViewState& state) { state.pinnedDeleteTooltipIndex.reset(); });
    if (m_bubble)
        m_bubble->dismiss(false);
}

void HistoryRowActions::deleteItemWithConfirmation(int index)
{
    ContentViewModel& model = m_view.viewModel();
    // The answer may come long after the press, so the model is checked again before the delete.
    confirmDeleteOfNotedItems(model.deletionNeedsNoteConfirmation(index), [model = QPointer(&model), index] {
        if (model)
            model->deleteRowOrSelection(index);
    });
}

void HistoryRowActions::deleteSelectionWithConfirmation()
{
    ContentViewModel& model = m_view.viewModel();
    confirmDeleteOfNotedItems(model.countSelectedItemsWithNotes(model.selectedClipboardIndicesInOrder()), [model = QPointer(&model)] {
        if (model)
            model->deleteSelectedClipboardItems();
    });
}

void HistoryRowActions::confirmDeleteOfNotedItems(int notedCount, std::function<void()> proceed)
{
    if (notedCount < 1 || AppSettings::isNotedDeleteConfirmationSuppressed()) {
        proceed();
        return;
    }
    m_view.dialogPresenter().present(RowActionDialogs::notedDelete(notedCount), [proceed = std::move(proceed)](const DialogAnswer& answer) {
        // Any other answer drops the delete and also ignores the checkbox: the question is
        // silenced only together with a Delete.
        if (answer.buttonIndex != RowActionDialogs::deleteButton)
            return;
        if (answer.checkboxChecked)
            AppSettings::suppressNotedDeleteConfirmation();
        proceed();
    });
}

void HistoryRowActions::showClipboardSourceInfo(const ClipboardSourceContext* context)
{
    m_view.dialogPresenter().present(RowActionDialogs::sourceInfo(context), {});
}

void HistoryRowActions::resetForFreshShow()
{
    m_view.updateState([](ContentViewState& state) {
        state.lastDeletedIndex.reset();
        // The earliest time point lies before any clock reading, so no pause is left over.
        state.suppressClipboardItemDoubleClickUntil = TimePoint::min();
    });
    dismissPinnedDeleteTooltip();
}
