#pragma once

#include <QtGlobal>
#include <span>
#include <vector>

// The shortest edit script from one sequence of symbols to another, as Myers' greedy O(ND) search
// finds it (a tie between a removal and an insertion goes to the removal). The read-back needs the
// furthest-reaching table of every pass; keeping them all costs O(D²) memory (1.6 GB at D = 20000),
// so only every `checkpointSpacing`-th pass is kept and the passes between two checkpoints are
// computed again while reading back. Any spacing gives the same script.
class MyersEditScript {
public:
    // A spacing of 0 picks about the square root of the longest possible script.
    MyersEditScript(std::span<const qint32> original, std::span<const qint32> updated,
                    qsizetype checkpointSpacing = 0);

    bool isRemoved(qsizetype originalPosition) const { return m_removed[std::size_t(originalPosition)]; }
    bool isInserted(qsizetype updatedPosition) const { return m_inserted[std::size_t(updatedPosition)]; }

private:
    std::vector<bool> m_removed;
    std::vector<bool> m_inserted;
};
