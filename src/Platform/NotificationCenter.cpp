/*
 * Keeps a list of observers and calls the handlers whose name matches a posted notification, in
 * the order they were registered. post either delivers at once or queues the delivery on the
 * application's thread; the observer list has no lock, so observe and removeObserver belong on
 * that thread too.
 */
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString& name, std::any object, const QVariantMap& userInfo)
{
    Notification notification { name, std::move(object), userInfo };
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no thread to hand over to, and delivery happens on
    // the caller's.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [this, notification] { deliver(notification); }, Qt::QueuedConnection);
        return;
    }
    deliver(notification);
}

void NotificationCenter::deliver(const Notification& notification)
{
    // Handlers may add or remove observers while we deliver: walk a snapshot and skip
    // observers that were removed after it was taken.
    const std::vector<Observer> snapshot = m_observers;
    for (const Observer& observer : snapshot) {
        // The id, not the context, decides: an observer removed and registered again during
        // delivery has a new id and waits for the next post.
        if (observer.name != notification.name || !observer.context || !isLive(observer.id))
            continue;
        observer.handler(notification);
    }
}

bool NotificationCenter::isLive(quint64 id) const
{
    return std::any_of(m_observers.begin(), m_observers.end(),
                       [id](const Observer& o) { return o.id == id && o.context; });
}

void NotificationCenter::observe(const QString& name, QObject* context, Handler handler)
{
    Q_ASSERT(context);
    m_observers.push_back({ name, context, std::move(handler), m_nextId++ });
    connect(context, &QObject::destroyed, this, [this, context] { removeObserver(context); });
}

void NotificationCenter::removeObserver(QObject* context)
{
    // When `destroyed` is emitted the QPointer already reads null, so comparing with `context`
    // would miss the dying object's entries; the null test sweeps them out.
    std::erase_if(m_observers, [context](const Observer& o) { return o.context == context || !o.context; });
}

void NotificationCenter::removeObserver(QObject* context, const QString& name)
{
    std::erase_if(m_observers, [&](const Observer& o) { return (o.context == context && o.name == name) || !o.context; });
}
