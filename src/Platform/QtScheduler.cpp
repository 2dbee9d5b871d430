#include "QtScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

void QtScheduler::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void QtScheduler::postAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    // The timer must start on the main thread, which owns the application object.
    post([delay, work = std::move(work)]() mutable {
        QTimer::singleShot(delay, QCoreApplication::instance(), std::move(work));
    });
}
