#include "WindowDragFilter.h"

#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Platform/x11/X11WindowState.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

WindowDragFilter::WindowDragFilter(QWidget* region)
    : QObject(region)
{
    watch(region);
}

WindowDragFilter::~WindowDragFilter() { removeMouseUpMonitor(); }

void WindowDragFilter::watch(QObject* object)
{
    if (!object->isWidgetType())
        return;
    object->installEventFilter(this);
    for (QObject* child : object->children())
        watch(child);
}

bool WindowDragFilter::eventFilter(QObject* watched, QEvent* event)
{
    auto* source = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::ChildAdded:
        watch(static_cast<QChildEvent*>(event)->child());
        return false;
    case QEvent::MouseButtonPress:
        press(source, *static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::MouseMove:
        return move(source, *static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonRelease:
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && release();
    default:
        return false;
    }
}

void WindowDragFilter::press(QWidget* source, const QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton)
        return;
    // The window manager may have swallowed the release of the last drag: a new press ends it.
    if (m_dragging)
        resetGate();
    m_pressPosition = event.globalPosition();
    m_windowOriginAtPress = source->window()->pos();
}

bool WindowDragFilter::move(QWidget* source, const QMouseEvent& event)
{
    if (!m_pressPosition || !(event.buttons() & Qt::LeftButton))
        return false;
    const QPointF offset = event.globalPosition() - *m_pressPosition;
    if (!m_dragging) {
        if (QLineF(QPointF(), offset).length() < dragThreshold)
            return false;
        beginDrag(source);
    }
    if (m_movingByHand)
        source->window()->move(m_windowOriginAtPress + offset.toPoint());
    // The button under the press must not follow the pointer into its pressed look again.
    return true;
}

bool WindowDragFilter::release()
{
    m_pressPosition.reset();
    if (!m_dragging)
        return false;
    endDrag();
    return true;
}

void WindowDragFilter::beginDrag(QWidget* source)
{
    m_dragging = true;
    if (auto* button = qobject_cast<QAbstractButton*>(source))
        button->setDown(false);
    QWindow* window = source->window()->windowHandle();
    // The button may be up already, its release still waiting behind this move: a window manager
    // would then move the window with the pointer until the next click.
    const bool held = Platform::windowSystem().isLeftButtonDown();
    m_movingByHand = !window || !held || !window->startSystemMove();
    if (!m_movingByHand)
        m_systemMoveWindow = window;
    // During the window manager's move the release reaches only the global monitor.
    QPointer<WindowDragFilter> self(this);
    m_mouseUpMonitor = Platform::windowSystem().addGlobalMouseUpMonitor([self] {
        if (self)
            self->endDrag();
    });
}

void WindowDragFilter::endDrag()
{
    removeMouseUpMonitor();
    // The window manager may have taken up the move only after the button went up; a move that
    // ended with the button is not touched by this.
    if (m_systemMoveWindow)
        X11WindowState::cancelMove(std::exchange(m_systemMoveWindow, nullptr));
    m_pressPosition.reset();
    if (!m_dragging || m_resetPending)
        return;
    // Still set while the events of the ending drag are handled; clear from the next turn on.
    m_resetPending = true;
    QPointer<WindowDragFilter> self(this);
    Platform::mainScheduler().post([self] {
        if (self && self->m_resetPending)
            self->resetGate();
    });
}

void WindowDragFilter::resetGate()
{
    removeMouseUpMonitor();
    m_dragging = false;
    m_movingByHand = false;
    m_systemMoveWindow = nullptr;
    m_resetPending = false;
}

void WindowDragFilter::removeMouseUpMonitor()
{
    if (m_mouseUpMonitor)
        Platform::windowSystem().removeMonitor(*std::exchange(m_mouseUpMonitor, std::nullopt));
}
