#pragma once

#include "TricklePace.h"

#include <QByteArray>
#include <chrono>
#include <optional>

// When the chunks of one transfer to a slow reader fall due: each `interval` after the schedule was
// last started (at the request, or once the reader took the chunk before), and after the last
// chunk an empty one, for owners that end a transfer with it.
class TrickleSchedule {
public:
    using Clock = std::chrono::steady_clock;

    explicit TrickleSchedule(const TricklePace& pace)
        : m_pace(pace)
    {
    }

    void start(Clock::time_point now) { m_nextAt = now + m_pace.interval; }
    bool started() const { return m_nextAt.has_value(); }
    bool allSent() const { return m_sent >= m_pace.chunks; }

    // The chunk due by `now`, if one is; the schedule then waits to be started again.
    std::optional<QByteArray> takeDue(Clock::time_point now)
    {
        if (!m_nextAt || now < *m_nextAt)
            return std::nullopt;
        m_nextAt.reset();
        return allSent() ? QByteArray() : m_pace.chunk(m_sent++);
    }

private:
    TricklePace m_pace;
    int m_sent = 0;
    std::optional<Clock::time_point> m_nextAt;
};
