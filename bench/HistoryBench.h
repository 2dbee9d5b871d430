#pragma once

#include <QString>
#include <random>

// What the history benchmarks share: entries of about 1 KB, a store file of a full history, and
// the load of the machine, which every figure is printed with.
namespace HistoryBench {

inline constexpr int historySize = 10000;

// About 1 KB of words, like a paragraph copied from a page.
QString entryText(std::mt19937& random, int n);
// A store file at `path` with `count` text entries, written in one save; `withSources` gives
// them source details as a real history has them: a few applications, a few windows each.
void fillStore(const QString& path, int count = historySize, bool withSources = false);
// The 1, 5 and 15 minute load averages.
QString loadAverage();

} // namespace HistoryBench
