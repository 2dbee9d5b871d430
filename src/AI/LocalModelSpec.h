#pragma once

#include "Runtime/ModelConfiguration.h"

#include <QtGlobal>

// What the model holder needs to know of an on-device model: how to load it, with which of the
// runtime's factories, and the buffer-cache limit its first load sets.
struct LocalModelSpec {
    ModelConfiguration configuration;
    bool visionLanguage = false;
    qint64 cacheLimit = 0;
};
