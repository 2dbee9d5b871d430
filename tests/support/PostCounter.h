#pragma once

#include "Platform/NotificationCenter.h"

#include <QObject>

// Counts the notifications of one name posted on the default centre while it lives.
class PostCounter : public QObject {
public:
    explicit PostCounter(const QString& name)
    {
        NotificationCenter::defaultCenter().observe(name, this, [this](const Notification&) { ++count; });
    }
    int count = 0;
};
