#pragma once

#include <QListView>

class HistoryListModel;
class HistoryRowDelegate;

// The history list: one list view over the shown page, its rows painted by the row delegate. A
// press on a row's icon or a page button goes to the delegate; any other press on a row is a
// click with its modifiers, and a second press in time a double click as well. The selection is
// the view model's, painted by the delegate; the view keeps none of its own. It takes the
// keyboard for the history column, with the newest selected row as its current row.
class HistoryListView : public QListView {
    Q_OBJECT
public:
    HistoryListView(HistoryListModel* model, HistoryRowDelegate* delegate, QWidget* parent = nullptr);

    HistoryListModel* historyModel() const { return m_model; }
    HistoryRowDelegate* rowDelegate() const { return m_delegate; }
    // Scrolls a history entry into view by the smallest movement; nothing when it is not on the page.
    void scrollToHistoryIndex(int historyIndex, ScrollHint hint = EnsureVisible);
    // Room kept free beside scroll bars that overlay the rows.
    void setTrailingGutter(int width) { setViewportMargins(0, 0, width, 0); }

Q_SIGNALS:
    void rowClicked(int historyIndex, Qt::KeyboardModifiers modifiers);
    void rowDoubleClicked(int historyIndex);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // The panel's keyboard model moves the selection; keys go on to the column, never move a
    // cursor of the view's own.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The history index of an entry row under the pointer, unless the delegate took the event.
    std::optional<int> entryUnder(QMouseEvent* event);

    HistoryListModel* m_model;
    HistoryRowDelegate* m_delegate;
};
