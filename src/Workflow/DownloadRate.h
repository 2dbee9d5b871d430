#pragma once

#include "Platform/Clock.h"

#include <QtGlobal>
#include <chrono>
#include <optional>

// The speed of a download from the bytes it has at moments in time. Reports come far more often
// than a speed can be read from them, so each sample spans at least `sampleInterval`, however many
// reports fall in between; the samples are smoothed so that the speed shown changes gently.
class DownloadRate {
public:
    static constexpr std::chrono::milliseconds sampleInterval { 500 };
    // How quickly the speed follows a change: after this long at a new rate, about two thirds of
    // the way.
    static constexpr std::chrono::seconds smoothingTime { 3 };

    // A new download that starts from `bytes`; no speed known.
    void restart(qint64 bytes);
    // The download has `bytes` at `now`: the speed so far, none until the first sample.
    std::optional<double> add(qint64 bytes, TimePoint now);
    std::optional<double> bytesPerSecond() const { return m_speed; }

private:
    qint64 m_sampleStartBytes = 0;
    std::optional<TimePoint> m_sampleStart;
    std::optional<double> m_speed;
};
