#include "PanelKeyNavigation.h"

#include "ContentView.h"
#include "ContentViewKeyboard.h"
#include "HistoryColumn.h"
#include "HistoryListModel.h"
#include "HistoryListView.h"
#include "HistoryRowActions.h"
#include "HistoryRowDelegate.h"
#include "HistoryRowMenu.h"
#include "HistoryRowPresentation.h"
#include "PromptSuggestions.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Views/Components/FocusChain.h"
#include "Workflow/ContentViewModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>

PanelKeyNavigation::PanelKeyNavigation(ContentView& view)
    : m_view(view)
{
}

QWidget* PanelKeyNavigation::focusedControl() const
{
    QWidget* focus = QApplication::focusWidget();
    return focus && m_view.isAncestorOf(focus) ? focus : nullptr;
}

HistoryListView* PanelKeyNavigation::focusedList() const
{
    HistoryColumn* column = m_view.historyContent();
    QWidget* focus = focusedControl();
    return column && focus == column->list() ? column->list() : nullptr;
}

std::optional<bool> PanelKeyNavigation::handleFocusedControlKey(const KeyPress& press)
{
    const bool plain = press.modifiers == Qt::NoModifier;
    if (auto* button = qobject_cast<QAbstractButton*>(focusedControl()); button && plain) {
        // Space clicks on its release, as the button does it itself; Return clicks at once.
        if (press.key == Qt::Key_Space)
            return false;
        if (press.isReturn()) {
            button->click();
            return true;
        }
    }
    if (!focusedList())
        return std::nullopt;
    if ((press.key == Qt::Key_Menu && plain) || (press.key == Qt::Key_F10 && press.modifiers == Qt::ShiftModifier)) {
        return openRowMenu();
    }
    if ((press.key == Qt::Key_PageUp || press.key == Qt::Key_PageDown) && plain) {
        if (press.key == Qt::Key_PageUp)
            m_view.historyContent()->showPreviousPage();
        else
            m_view.historyContent()->showNextPage();
        return true;
    }
    return std::nullopt;
}

bool PanelKeyNavigation::handleTab(const KeyPress& press)
{
    if (press.modifiers != Qt::NoModifier)
        return false;
    if (m_view.state().isInputFocused) {
        tabInPrompt(press.timestamp);
        return true;
    }
    // From the history list, the last control of its panel, Tab goes on to the prompt.
    if (m_view.mode() != ContentViewMode::historyOnly || !focusedList()
        || m_view.viewModel().selectedClipboardIndicesInOrder().empty())
        return false;
    Platform::mainScheduler().post([view = QPointer(&m_view)] {
        if (view)
            view->keyboard().closeSidePanelAndFocusPrompt();
    });
    return true;
}

void PanelKeyNavigation::tabInPrompt(quint64 timestamp)
{
    const ContentViewState& state = m_view.state();
    if (timestamp != 0 && state.lastPromptSuggestionTabEventTimestamp == double(timestamp))
        return;
    const int shown = int(PromptSuggestions::shown(m_view.viewModel().promptSuggestions()).size());
    const bool onLastPill = shown > 0 && state.selectedSuggestionIndex == shown - 1;
    if (!onLastPill && m_view.keyboard().cyclePromptSuggestion(timestamp))
        return;
    m_view.updateState([timestamp](ContentViewState& state) {
        state.selectedSuggestionIndex.reset();
        if (timestamp != 0)
            state.lastPromptSuggestionTabEventTimestamp = double(timestamp);
    });
    if (QWidget* focus = focusedControl())
        FocusChain::focusNext(focus);
}

bool PanelKeyNavigation::openRowMenu()
{
    HistoryColumn* column = m_view.historyContent();
    if (!column)
        return false;
    HistoryListView* list = column->list();
    const QModelIndex current = list->currentIndex();
    if (!current.isValid() || HistoryListModel::Kind(current.data(HistoryListModel::KindRole).toInt()) != HistoryListModel::Kind::entry)
        return false;
    const int index = current.data(HistoryListModel::HistoryIndexRole).toInt();
    ContentViewModel& model = m_view.viewModel();
    auto* menu = new HistoryRowMenu(HistoryRowPresentation::menuEntries(HistoryRowPresentation::rowState(model, index, model.isPinned(index))), list);
    QObject::connect(menu, &HistoryRowMenu::chosen, &m_view.rowActions(),
                     [actions = &m_view.rowActions(), index](HistoryRowButton button) { actions->press(index, button); });
    const QRect row = list->visualRect(current);
    menu->popup(list->viewport()->mapToGlobal(QPoint(row.left() + HistoryRowDelegate::horizontalPadding, row.bottom())));
    return true;
}
