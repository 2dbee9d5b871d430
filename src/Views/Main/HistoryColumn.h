#pragma once

#include "HistoryListModel.h"
#include "HistoryRowButton.h"

#include <QWidget>
#include <functional>

class ContentViewModel;
class ContentViewSettings;
class HistoryHeader;
class HistoryListView;
class HistorySearchTextField;
class HistoryRowDelegate;
class IconButtonLabel;
class QLabel;

// The history column's content, top to bottom: the header, the search row (while shown) and the
// list of the shown page with its page bars, or the empty-state texts. It shows the view model's
// page, query, selection and scroll requests and reports the user's actions; the page buttons
// change the page themselves. The rows follow the view model once per turn of the main loop.
class HistoryColumn : public QWidget {
    Q_OBJECT
public:
    // `isListFocused` is read at each paint of the rows.
    HistoryColumn(ContentViewModel& viewModel, const ContentViewSettings& settings, std::function<bool()> isListFocused,
                  QWidget* parent = nullptr);

    HistoryHeader* header() const { return m_header; }
    HistoryListView* list() const { return m_list; }
    HistoryListModel* listModel() const { return m_model; }
    HistoryRowDelegate* rowDelegate() const { return m_delegate; }
    QWidget* searchRow() const { return m_searchRow; }
    HistorySearchTextField* searchField() const { return m_searchField; }
    QWidget* emptyState() const { return m_emptyState; }
    QLabel* noMatchesLabel() const { return m_noMatches; }

    void setSearchRowVisible(bool visible);
    void setSearchFocusBinding(bool focused);
    // Brings the rows up to the view model now when a refresh is due.
    void refreshIfNeeded();

    void showPreviousPage();
    void showNextPage();
    // The entry's row at the top of the list.
    void scrollToHistoryIndexAtTop(int historyIndex);

Q_SIGNALS:
    void closeSearchRequested();
    void rowClicked(int historyIndex, Qt::KeyboardModifiers modifiers);
    void rowDoubleClicked(int historyIndex);
    void rowButtonPressed(int historyIndex, HistoryRowButton button);

protected:
    void changeEvent(QEvent* event) override;
    // Paints the search row's rounded background.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Colours from the palette, again whenever it changes (the desktop turned dark, say).
    void applyColours();
    QWidget* makeSearchRow();
    QWidget* makeEmptyState();
    void observeViewModel();
    // The rows change: rebuilt on the next turn, also when they look the same (an entry's text changed).
    void scheduleRefresh();
    void refresh();
    void scrollAfterPageChange(bool toTop);
    QString rowName(const HistoryListModel::Row& row) const;
    void followSelectionWithCurrentRow();
    void followScrollRequest();

    ContentViewModel& m_viewModel;
    const ContentViewSettings& m_settings;
    HistoryHeader* m_header;
    QWidget* m_searchRow = nullptr;
    HistorySearchTextField* m_searchField = nullptr;
    IconButtonLabel* m_searchClose = nullptr;
    HistoryListModel* m_model;
    HistoryRowDelegate* m_delegate;
    HistoryListView* m_list;
    QLabel* m_searchGlass = nullptr;
    QWidget* m_emptyState = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyMessage = nullptr;
    QLabel* m_noMatches = nullptr;
    bool m_refreshPending = false;
};
