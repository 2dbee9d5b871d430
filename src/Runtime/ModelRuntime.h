#pragma once

#include "HubClient.h"

class ModelFactory;

// The on-device runtime as its users see it: the two model factories, the hub client they
// download with, and the array library's buffer cache.
class ModelRuntime {
public:
    virtual ~ModelRuntime() = default;

    virtual ModelFactory& textFactory() = 0;
    virtual ModelFactory& visionLanguageFactory() = 0;
    virtual HubClient hubClient() = 0;

    // Bounds the memory kept in freed buffers, and releases what is kept.
    virtual void setCacheLimit(qint64 bytes) = 0;
    virtual void clearCache() = 0;
};
