#include "WidgetWindowSystem.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

// Read by Qt's platform plugins when a window is shown.
constexpr auto showWithoutActivating = "_q_showWithoutActivating";

} // namespace

QWidget* WidgetWindowSystem::widgetOf(QWindow* window)
{
    const auto widgets = QApplication::topLevelWidgets();
    const auto it = std::find_if(widgets.begin(), widgets.end(),
                                 [window](const QWidget* widget) { return widget->windowHandle() == window; });
    return it == widgets.end() ? nullptr : *it;
}

QRectF WidgetWindowSystem::frame(QWindow* window) const
{
    if (const QWidget* widget = widgetOf(window))
        return QRectF(widget->geometry());
    return QtWindowSystem::frame(window);
}

void WidgetWindowSystem::setFrameOrigin(QWindow* window, QPointF origin)
{
    // A hidden widget keeps its new place to itself until it is shown; its window must know it now.
    if (QWidget* widget = widgetOf(window))
        widget->move(origin.toPoint());
    QtWindowSystem::setFrameOrigin(window, origin);
}

void WidgetWindowSystem::setFrame(QWindow* window, const QRectF& frame)
{
    if (QWidget* widget = widgetOf(window))
        widget->setGeometry(frame.toRect());
    QtWindowSystem::setFrame(window, frame);
}

void WidgetWindowSystem::orderFront(QWindow* window)
{
    QWidget* widget = widgetOf(window);
    if (!widget) {
        QtWindowSystem::orderFront(window);
        return;
    }
    // Mapped without a claim on the keyboard: the window manager would give it to the new window
    // and take it from the field the user is typing in.
    const QVariant before = window->property(showWithoutActivating);
    window->setProperty(showWithoutActivating, true);
    widget->show();
    window->setProperty(showWithoutActivating, before);
    widget->raise();
}

void WidgetWindowSystem::orderOut(QWindow* window)
{
    if (QWidget* widget = widgetOf(window))
        widget->hide();
    else
        QtWindowSystem::orderOut(window);
}

bool WidgetWindowSystem::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::Move && type != QEvent::Resize)
        return QtWindowSystem::eventFilter(watched, event);
    // A widget takes its window's new geometry only when the window's own event reaches it, after
    // this filter: a move the window manager reports would still read the old frame.
    if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow() && widget->windowHandle()) {
        if (type == QEvent::Move)
            Q_EMIT windowMoved(widget->windowHandle());
        else
            Q_EMIT windowResized(widget->windowHandle());
        return false;
    }
    if (auto* window = qobject_cast<QWindow*>(watched); window && widgetOf(window))
        return false;
    return QtWindowSystem::eventFilter(watched, event);
}
