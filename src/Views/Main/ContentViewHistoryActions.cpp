// ContentView: the history column's actions (search, double clicks, new entries).

#include "ContentView.h"

#include "ContentViewKeyboard.h"
#include "Platform/Clock.h"
#include "Platform/Platform.h"

#include <QApplication>

namespace {

void openHistorySearch(ContentViewState& state)
{
    state.showHistorySearchInput = true;
    state.isHistoryFocused = true;
    state.isHistorySearchInputFocused = true;
}

void hideHistorySearch(ContentViewState& state)
{
    state.showHistorySearchInput = false;
    state.isHistorySearchInputFocused = false;
    state.isHistorySearchFieldEditing = false;
    state.isHistoryFocused = true;
}

} // namespace

void ContentView::hideSearchWhenQueryCleared()
{
    if (!m_viewModel.historySearch().query().isEmpty())
        return;
    updateState(hideHistorySearch);
}

void ContentView::showHistorySearchForShortcut()
{
    // The search's keys reach it only in the active window. The detail panel asks for this panel;
    // so does this panel's key monitor, which sees the keys typed in the detail panel too.
    const QWidget* active = QApplication::activeWindow();
    if (m_mode == ContentViewMode::detailOnly || (active && active != window())) {
        requestFocus(PanelFocus::Target::clipboardHistorySearch);
        return;
    }
    updateState(openHistorySearch);
}

bool ContentView::searchAwaitsKeyboard()
{
    if (m_searchAwaitsKeyboard && QApplication::activeWindow() == window())
        m_searchAwaitsKeyboard = false;
    return m_searchAwaitsKeyboard;
}

// The application delegate made this panel active for the search.
void ContentView::handleFocusClipboardHistorySearch()
{
    if (reactsIn({ ContentViewMode::combined, ContentViewMode::historyOnly }))
        updateState(openHistorySearch);
}

void ContentView::typeIntoHistorySearch(const QString& text)
{
    updateState(openHistorySearch);
    m_viewModel.historySearch().setQuery(m_viewModel.historySearch().query() + text);
}

void ContentView::closeHistorySearch()
{
    // Emptying the query brings back the selection from before the search.
    m_viewModel.historySearch().setQuery({});
    updateState(hideHistorySearch);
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
    requestFocus(PanelFocus::Target::promptInput);
}
