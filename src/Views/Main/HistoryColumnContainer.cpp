/*
 * Frames the history column and reports two things to the outside: a mouse press anywhere inside
 * it and a request to delete the selected entries. Presses on descendants are seen through an
 * event filter that watchPresses installs down the widget tree, and ChildAdded events extend it to
 * widgets added later. Focus given to the card is passed to its focus target while that is
 * visible.
 */
#include "HistoryColumnContainer.h"

#include "ContentView.h"
#include "ContentViewLayout.h"
#include "HistoryRowDelegate.h"
#include "HistoryRowPresentation.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QChildEvent>
#include <QStyle>
#include <QKeyEvent>
#include <QVBoxLayout>

HistoryColumnContainer::HistoryColumnContainer(const ContentViewModel& viewModel, QWidget* parent)
    : LiquidGlassCard(ContentViewLayout::cardCornerRadius, parent)
    , m_viewModel(viewModel)
    , m_contentLayout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("historyColumn"));
    setFixedWidth(columnWidth());
    // Not a stop of Tab: Tab reaches the list itself.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("Clipboard history"));
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(ContentViewLayout::historyColumnSpacing);
    m_contentLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
}

int HistoryColumnContainer::columnWidth()
{
    using namespace std::chrono;
    const TimePoint longDate = sys_days(year(2000) / May / 30) + hours(12);
    const QStringList widest { HistoryRowPresentation::numberText(999), ContentView::itemDateText(longDate),
                               HistoryRowPresentation::characterCountText(9999) };
    // Row texts needing 290 beside a scroll bar of 14 give 304; if the sum is below the standard
    // width, the standard width stays.
    return std::max(ContentViewLayout::historyColumnWidth,
                    HistoryRowDelegate::rowWidthFor(widest) + QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

bool HistoryColumnContainer::containsFocus() const
{
    // The focus within this window: another window's activation leaves it where it was.
    const QWidget* focus = window()->focusWidget();
    // isAncestorOf is false for the widget itself, so the card's own focus is tested separately.
    return focus && (focus == this || isAncestorOf(focus));
}

bool HistoryColumnContainer::takesDeleteKey(int key, Qt::KeyboardModifiers modifiers, bool isProcessing, bool hasSelection)
{
    // testFlag asks for Ctrl among the modifiers, so Ctrl+Shift+Backspace counts too, while
    // Backspace alone does not.
    const bool deleteKey = (key == Qt::Key_Backspace && modifiers.testFlag(Qt::ControlModifier)) || key == Qt::Key_Delete;
    return deleteKey && !isProcessing && hasSelection;
}

// The width follows the desktop's font and scroll bars.
void HistoryColumnContainer::changeEvent(QEvent* event)
{
    LiquidGlassCard::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        setFixedWidth(columnWidth());
}

void HistoryColumnContainer::keyPressEvent(QKeyEvent* event)
{
    if (!takesDeleteKey(event->key(), event->modifiers(), m_viewModel.requests().isProcessing(),
            !m_viewModel.selectedClipboardIndicesInOrder().empty())) {
        // Key events arrive accepted; without ignore() the key would stop here and not go on to
        // the parent widget.
        event->ignore();
        return;
    }
    Q_EMIT deleteSelectionRequested();
}

void HistoryColumnContainer::focusInEvent(QFocusEvent* event)
{
    LiquidGlassCard::focusInEvent(event);
    // With the target hidden or destroyed, the card keeps the focus.
    if (m_focusTarget && m_focusTarget->isVisible())
        m_focusTarget->setFocus(event->reason());
}

// The filter is not installed on the card itself, so its own presses are reported here. A press
// that a child ignores travels up to its parents, so one press can emit the signal more than once.
void HistoryColumnContainer::mousePressEvent(QMouseEvent* event)
{
    Q_EMIT pressed();
    LiquidGlassCard::mousePressEvent(event);
}

// Presses on the content count too, whatever widget takes them.
void HistoryColumnContainer::childEvent(QChildEvent* event)
{
    if (event->added())
        watchPresses(event->child());
    LiquidGlassCard::childEvent(event);
}

void HistoryColumnContainer::watchPresses(QObject* object)
{
    if (!object->isWidgetType())
        return;
    // Installing the same filter again does not make it run twice, so a widget may be visited
    // repeatedly.
    object->installEventFilter(this);
    for (QObject* child : object->children())
        watchPresses(child);
}

bool HistoryColumnContainer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress)
        Q_EMIT pressed();
    else if (event->type() == QEvent::ChildAdded)
        watchPresses(static_cast<QChildEvent*>(event)->child());
    return LiquidGlassCard::eventFilter(watched, event);
}
