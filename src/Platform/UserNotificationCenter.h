#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

// Notifications the desktop shows outside the application's windows. Each one is known by an
// identifier of ours: adding one under the identifier of a shown one replaces it. Main thread only.
class UserNotificationCenter : public QObject {
    Q_OBJECT
public:
    struct Content {
        QString title;
        // Plain text: markup in it is shown as it stands.
        QString body;
    };

    // Whether notifications can be shown at all; it answers at once when nothing shows them.
    virtual QCoro::Task<bool> requestAuthorization() = 0;
    virtual void add(const QString& identifier, const Content& content) = 0;
    // Takes the notification with this identifier away, when one is shown.
    virtual void remove(const QString& identifier) = 0;

Q_SIGNALS:
    // The user clicked the notification with this identifier.
    void activated(const QString& identifier);
};
