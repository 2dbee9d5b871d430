#pragma once

#include <QString>
#include <chrono>

// How long another program may take to hand over one flavour of its contents, from the request to
// the last byte: a text two seconds, an image five, and one second more for every 8 MiB that has
// arrived, so that a large transfer that keeps moving ends and one that trickles is given up,
// however it paces its chunks. A reader also gives up on an owner that stalls between two chunks
// for longer than its own patience.
class TransferDeadline {
public:
    // For a flavour of this MIME type or X11 target, starting now.
    explicit TransferDeadline(const QString& type);

    // How long the reader may wait for what comes next, `arrived` bytes into the transfer: its
    // patience, or what is left until the deadline when that is less; zero once it has passed.
    std::chrono::milliseconds nextWait(std::chrono::milliseconds patience, qint64 arrived) const;

    static constexpr std::chrono::milliseconds textTime { 2000 };
    static constexpr std::chrono::milliseconds imageTime { 5000 };
    static constexpr qint64 bytesPerSecondMore = qint64(8) * 1024 * 1024;

private:
    std::chrono::steady_clock::time_point m_end;
};
