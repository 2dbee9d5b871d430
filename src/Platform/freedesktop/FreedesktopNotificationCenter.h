#pragma once

#include "Platform/UserNotificationCenter.h"

#include <QDBusConnection>
#include <QHash>
#include <optional>

class QDBusPendingCall;

// Notifications through the desktop's notification server (org.freedesktop.Notifications on the
// session bus). Authorised means the server answers; a replacement passes the id the server gave
// the notification before. Clicks are taken only from the server's owner of the name and only for
// ids this object was given.
class FreedesktopNotificationCenter : public UserNotificationCenter {
    Q_OBJECT
public:
    explicit FreedesktopNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus());

    QCoro::Task<bool> requestAuthorization() override;
    void add(const QString& identifier, const Content& content) override;
    void remove(const QString& identifier) override;

    static constexpr int callTimeoutMs = 5000;

private Q_SLOTS:
    void actionInvoked(uint id, const QString& key);

private:
    // One identifier's notification: the server's id, and what waits while a Notify is answered.
    struct Shown {
        uint id = 0;
        bool sending = false;
        std::optional<Content> queued;
        bool removeWhenAnswered = false;
    };

    void send(const QString& identifier, const Content& content);
    void notifyAnswered(const QString& identifier, const QDBusPendingCall& call);
    void close(uint id);

    QDBusConnection m_connection;
    bool m_bodyMarkup = false;
    QHash<QString, Shown> m_shown;
};
