#pragma once

#include "Platform/UserNotificationCenter.h"

#include <QMap>

// Notifications kept in a map: what is shown now, how often one was added, and a click at will.
class InMemoryUserNotificationCenter : public UserNotificationCenter {
public:
    QCoro::Task<bool> requestAuthorization() override
    {
        ++authorizationRequests;
        co_return authorised;
    }
    void add(const QString& identifier, const Content& content) override
    {
        shown.insert(identifier, content);
        ++additions;
    }
    void remove(const QString& identifier) override { shown.remove(identifier); }
    void click(const QString& identifier) { Q_EMIT activated(identifier); }

    bool authorised = true;
    int authorizationRequests = 0;
    int additions = 0;
    QMap<QString, Content> shown;
};
