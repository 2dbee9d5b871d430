/*
 * Times the gaps between timer ticks and keeps the longest.
 */
#include "LagProbe.h"

#include <algorithm>

LagProbe::LagProbe()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed());
        m_sinceTick.start();
    });
    m_sinceTick.start();
    m_timer.start();
}

void LagProbe::reset()
{
    m_longest = 0;
    m_sinceTick.start();
}

double LagProbe::longestMilliseconds() const
{
    // The gap still open counts too: 4 ms recorded and 20 ms since the last tick give 20.
    return double(std::max(m_longest, m_sinceTick.nsecsElapsed())) / 1e6;
}
