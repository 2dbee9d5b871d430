#pragma once

#include <QString>

// The on-disk test for an installed model: a folder with "config.json" and at least one
// regular ".safetensors" file directly in it (hidden entries ignored).
class ModelFolder {
public:
    static bool isComplete(const QString& path);
};
