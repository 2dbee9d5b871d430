#pragma once

#include <QString>
#include <optional>

// Where the on-device models are kept, and the bytes free on that disk (none when they cannot be learnt).
struct ModelStorage {
    QString folder;
    std::optional<qint64> freeBytes;
};
