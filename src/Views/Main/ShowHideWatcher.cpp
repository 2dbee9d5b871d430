/*
 * Filters one view's events and calls back on its shows and hides, passing the events on.
 */
#include "ShowHideWatcher.h"

#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

ShowHideWatcher::ShowHideWatcher(QWidget& view, std::function<void()> changed)
    : m_changed(std::move(changed))
{
    view.installEventFilter(this);
}

bool ShowHideWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        // The guarded pointer drops the call if the watcher is destroyed before it runs.
        Platform::mainScheduler().post([self = QPointer(this)] {
            if (self)
                self->m_changed();
        });
    }
    if (event->type() == QEvent::Hide)
        m_changed();
    return QObject::eventFilter(watched, event);
}
