#pragma once

#include <QString>
#include <QVariantMap>
#include <any>

// One in-process notification: a name, the object it is about (any shared value, or nothing)
// and the user-info map.
struct Notification {
    QString name;
    std::any object;
    QVariantMap userInfo;
};
