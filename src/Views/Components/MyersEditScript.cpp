#include "MyersEditScript.h"

#include <cmath>

namespace {

// Whether pass d reaches diagonal k by an insertion (a step down from diagonal k + 1) rather than
// a removal (a step right from diagonal k - 1), given pass d - 1's entries; ties go to the removal.
template <typename Entries>
bool stepsDown(qint32 k, qint32 d, const Entries& previousPass)
{
    return k == -d || (k != d && previousPass(k - 1) < previousPass(k + 1));
}

// The furthest-reaching x on each diagonal k = x - y, updated pass by pass in place: pass d reads
// only the entries of pass d - 1, which lie on the other parity.
class Frontier {
public:
    Frontier(std::span<const qint32> original, std::span<const qint32> updated)
        : m_original(original)
        , m_updated(updated)
        , m_offset(qint32(original.size() + updated.size()) + 1)
        , m_table(std::size_t(2 * m_offset + 1), 0)
    {
    }

    qint32 at(qint32 k) const { return m_table[std::size_t(k + m_offset)]; }

    // Runs pass d; true when it reaches the end of both sequences.
    bool advance(qint32 d)
    {
        const qint32 n = qint32(m_original.size());
        const qint32 m = qint32(m_updated.size());
        for (qint32 k = -d; k <= d; k += 2) {
            qint32 x = stepsDown(k, d, [this](qint32 j) { return at(j); }) ? at(k + 1) : at(k - 1) + 1;
            qint32 y = x - k;
            while (x < n && y < m && m_original[std::size_t(x)] == m_updated[std::size_t(y)]) {
                ++x;
                ++y;
            }
            set(k, x);
            if (x >= n && y >= m)
                return true;
        }
        return false;
    }

    // Pass d's entries for k = -d, -d + 2, ..., d.
    void save(qint32 d, std::vector<qint32>& into) const
    {
        for (qint32 k = -d; k <= d; k += 2)
            into.push_back(at(k));
    }
    void restore(qint32 d, const qint32* pass)
    {
        for (qint32 k = -d; k <= d; k += 2)
            set(k, *pass++);
    }

private:
    void set(qint32 k, qint32 x) { m_table[std::size_t(k + m_offset)] = x; }

    std::span<const qint32> m_original;
    std::span<const qint32> m_updated;
    qint32 m_offset;
    std::vector<qint32> m_table;
};

// Passes kept for the read-back, packed: pass d starts at d(d+1)/2 - first(first+1)/2.
class PassBlock {
public:
    void reset(qint32 first)
    {
        m_first = first;
        m_entries.clear();
    }
    std::vector<qint32>& entries() { return m_entries; }
    qint32 at(qint32 d, qint32 k) const
    {
        const qint64 start = (qint64(d) * (d + 1) - qint64(m_first) * (m_first + 1)) / 2;
        return m_entries[std::size_t(start + (k + d) / 2)];
    }

private:
    qint32 m_first = 0;
    std::vector<qint32> m_entries;
};

qsizetype automaticSpacing(qsizetype longestScript)
{
    return std::max<qsizetype>(1, qsizetype(std::ceil(std::sqrt(double(longestScript) / 2))));
}

} // namespace

MyersEditScript::MyersEditScript(std::span<const qint32> original, std::span<const qint32> updated,
                                 qsizetype checkpointSpacing)
    : m_removed(original.size(), false)
    , m_inserted(updated.size(), false)
{
    // The search starts by following the common prefix, and is the same from its end onwards.
    std::size_t prefix = 0;
    while (prefix < original.size() && prefix < updated.size() && original[prefix] == updated[prefix])
        ++prefix;
    const std::span<const qint32> a = original.subspan(prefix);
    const std::span<const qint32> b = updated.subspan(prefix);
    const qint32 spacing = qint32(checkpointSpacing > 0 ? checkpointSpacing : automaticSpacing(qsizetype(a.size() + b.size())));

    Frontier frontier(a, b);
    std::vector<std::vector<qint32>> checkpoints;
    qint32 last = 0;
    for (;; ++last) {
        if (frontier.advance(last))
            break;
        if (last % spacing == 0)
            frontier.save(last, checkpoints.emplace_back());
    }

    qint32 x = qint32(a.size());
    qint32 y = qint32(b.size());
    PassBlock block;
    for (qint32 d = last; d >= 1;) {
        const qint32 first = (d - 1) / spacing * spacing;
        const std::vector<qint32>& checkpoint = checkpoints[std::size_t(first / spacing)];
        block.reset(first);
        block.entries() = checkpoint;
        frontier.restore(first, checkpoint.data());
        for (qint32 pass = first + 1; pass < d; ++pass) {
            frontier.advance(pass);
            frontier.save(pass, block.entries());
        }
        for (; d > first; --d) {
            const qint32 k = x - y;
            const auto previousPass = [&block, d](qint32 j) { return block.at(d - 1, j); };
            const qint32 previousK = stepsDown(k, d, previousPass) ? k + 1 : k - 1;
            const qint32 previousX = block.at(d - 1, previousK);
            const qint32 previousY = previousX - previousK;
            while (x > previousX && y > previousY) {
                --x;
                --y;
            }
            if (y != previousY)
                m_inserted[prefix + std::size_t(previousY)] = true;
            else
                m_removed[prefix + std::size_t(previousX)] = true;
            x = previousX;
            y = previousY;
        }
    }
}
