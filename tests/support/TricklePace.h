#pragma once

#include <QByteArray>
#include <chrono>

// How a slow clipboard owner hands its contents over: `chunks` chunks of `chunkSize` bytes, each
// `interval` after the reader took the one before (the first `interval` after the request).
struct TricklePace {
    qsizetype chunkSize = 1;
    std::chrono::milliseconds interval { 100 };
    int chunks = 100;

    QByteArray chunk(int index) const { return QByteArray(chunkSize, char('a' + index % 26)); }
    // Everything that a transfer to its end hands over.
    QByteArray contents() const
    {
        QByteArray all;
        for (int index = 0; index < chunks; ++index)
            all += chunk(index);
        return all;
    }
};
