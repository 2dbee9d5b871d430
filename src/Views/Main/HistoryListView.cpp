/*
 * Turns left presses on the list into row clicks and double clicks, and scrolls an entry into view
 * on request. Both press handlers go through entryUnder, which offers the event to the delegate
 * first and gives a history index only when an entry row was hit outside its icons. The mouse
 * handlers never call the base class, so QListView neither selects a row nor moves its current row
 * on its own.
 */
#include "HistoryListView.h"

#include "HistoryListModel.h"
#include "HistoryRowDelegate.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

HistoryListView::HistoryListView(HistoryListModel* model, HistoryRowDelegate* delegate, QWidget* parent)
    : QListView(parent)
    , m_model(model)
    , m_delegate(delegate)
{
    setObjectName(QStringLiteral("historyList"));
    setModel(model);
    setItemDelegate(delegate);
    // The delegate measures its row width from its parent's viewport, so the parent has to be this
    // view. setItemDelegate alone would not set it.
    delegate->setParent(this);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    // The list takes the keyboard for the history column; its current row follows the view
    // model's selection without scrolling the list.
    setFocusPolicy(Qt::StrongFocus);
    setAutoScroll(false);
    setAccessibleName(QStringLiteral("Clipboard history"));
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    verticalScrollBar()->setSingleStep(20);
}

void HistoryListView::scrollToHistoryIndex(int historyIndex, ScrollHint hint)
{
    const int row = m_model->rowOfHistoryIndex(historyIndex);
    if (row >= 0)
        scrollTo(m_model->index(row), hint);
}

std::optional<int> HistoryListView::entryUnder(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return std::nullopt;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The delegate tests the pointer against this rectangle, so it must be in viewport coordinates
    // like the event's position.
    option.rect = visualRect(index);
    // The delegate goes first: it returns true for every press on a page bar and for an icon even
    // when that icon is disabled, so neither becomes a row click.
    if (m_delegate->editorEvent(event, m_model, option, index))
        return std::nullopt;
    if (HistoryListModel::Kind(index.data(HistoryListModel::KindRole).toInt()) != HistoryListModel::Kind::entry)
        return std::nullopt;
    return index.data(HistoryListModel::HistoryIndexRole).toInt();
}

void HistoryListView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    if (const std::optional<int> historyIndex = entryUnder(event))
        Q_EMIT rowClicked(*historyIndex, event->modifiers());
}

void HistoryListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // The first press was the click; a second click would undo it on a selected row.
    if (const std::optional<int> historyIndex = entryUnder(event))
        Q_EMIT rowDoubleClicked(*historyIndex);
}

void HistoryListView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void HistoryListView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

// An ignored key event travels on to the parent widget.
void HistoryListView::keyPressEvent(QKeyEvent* event) { event->ignore(); }
