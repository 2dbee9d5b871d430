#pragma once

#include <QtGlobal>
#include <optional>

// How far the download of an on-device model has come. The total is 0 while unknown.
struct LocalModelDownloadProgressInfo {
    qint64 completedBytes = 0;
    qint64 totalBytes = 0;
    std::optional<double> bytesPerSecond;
    std::optional<double> estimatedSecondsRemaining;

    friend bool operator==(const LocalModelDownloadProgressInfo&, const LocalModelDownloadProgressInfo&) = default;
};
