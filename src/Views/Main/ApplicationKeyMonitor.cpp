#include "ApplicationKeyMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>

ApplicationKeyMonitor::ApplicationKeyMonitor(Handler handler)
    : m_handler(std::move(handler))
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool ApplicationKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // Every key press of the desktop reaches a window first, then its focus widget and the
    // widget's ancestors; the window delivery is seen once, before any widget.
    if (event->type() == QEvent::KeyPress && watched->isWindowType())
        return m_handler(static_cast<QKeyEvent*>(event));
    return QObject::eventFilter(watched, event);
}
