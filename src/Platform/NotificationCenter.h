#pragma once

#include "Notification.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

// In-process notifications, delivered synchronously on the main thread. A post from another
// thread is handed to the main thread first. An observation ends when its context object dies
// or is removed.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    void post(const QString& name, std::any object = {}, const QVariantMap& userInfo = {});
    void observe(const QString& name, QObject* context, Handler handler);
    void removeObserver(QObject* context);
    void removeObserver(QObject* context, const QString& name);

private:
    struct Observer {
        QString name;
        QPointer<QObject> context;
        Handler handler;
        quint64 id;
    };
    void deliver(const Notification& notification);
    bool isLive(quint64 id) const;

    std::vector<Observer> m_observers;
    quint64 m_nextId = 1;
};
