/*
 * Sets a deadline at construction and, for each wait, moves it out by the bytes that have arrived.
 */
#include "TransferDeadline.h"

#include <algorithm>

TransferDeadline::TransferDeadline(const QString& type)
    : m_end(std::chrono::steady_clock::now() + (type.startsWith(QLatin1String("image/")) ? imageTime : textTime))
{
}

std::chrono::milliseconds TransferDeadline::nextWait(std::chrono::milliseconds patience, qint64 arrived) const
{
    // Whole milliseconds: 12 MiB arrived give 1500 ms more.
    const auto end = m_end + std::chrono::milliseconds(arrived * 1000 / bytesPerSecondMore);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), patience);
}
