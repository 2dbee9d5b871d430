#include "DownloadRate.h"

#include <cmath>

void DownloadRate::restart(qint64 bytes)
{
    m_sampleStartBytes = bytes;
    m_sampleStart.reset();
    m_speed.reset();
}

std::optional<double> DownloadRate::add(qint64 bytes, TimePoint now)
{
    // A file that was discarded and starts over takes the count down: a new sample starts there.
    if (!m_sampleStart || bytes < m_sampleStartBytes) {
        m_sampleStart = now;
        m_sampleStartBytes = bytes;
        return m_speed;
    }
    const std::chrono::duration<double> elapsed = now - *m_sampleStart;
    if (elapsed < sampleInterval)
        return m_speed;
    const double sample = double(bytes - m_sampleStartBytes) / elapsed.count();
    // The longer the sample, the more it counts.
    const double weight = 1.0 - std::exp(-elapsed / std::chrono::duration<double>(smoothingTime));
    m_speed = m_speed ? *m_speed + weight * (sample - *m_speed) : sample;
    m_sampleStart = now;
    m_sampleStartBytes = bytes;
    return m_speed;
}
