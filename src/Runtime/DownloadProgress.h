#pragma once

#include <QtGlobal>
#include <functional>

// How far a model download has come, in bytes of the files it fetches.
struct DownloadProgress {
    qint64 completedUnitCount = 0;
    qint64 totalUnitCount = 0;

    double fractionCompleted() const
    {
        return totalUnitCount > 0 ? double(completedUnitCount) / double(totalUnitCount) : 0.0;
    }
    bool operator==(const DownloadProgress&) const = default;
};

// Called on the thread that downloads, each time more bytes arrived.
using ProgressHandler = std::function<void(const DownloadProgress&)>;
