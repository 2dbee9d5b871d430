/*
 * Provides the process-wide notifier; without an application object it emits straight on the
 * calling thread.
 */
#include "UserDefaultsChanges.h"

#include <QCoreApplication>
#include <QThread>

UserDefaultsChanges& UserDefaultsChanges::shared()
{
    static UserDefaultsChanges changes;
    return changes;
}

void UserDefaultsChanges::announce(const QString& key)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // The key is captured by value, since the call runs later.
        QMetaObject::invokeMethod(app, [this, key] { Q_EMIT changed(key); }, Qt::QueuedConnection);
        return;
    }
    Q_EMIT changed(key);
}
