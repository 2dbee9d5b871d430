#include "HistorySelectionStep.h"

#include <algorithm>

namespace HistorySelectionStep {

std::optional<int> target(const std::vector<int>& selectedInOrder, bool down, const VisibleRows& rows)
{
    if (rows.count <= 0)
        return std::nullopt;
    // The most recent click decides; when it is hidden by the search, start from the newest row.
    if (!selectedInOrder.empty()) {
        if (const auto p = rows.position(selectedInOrder.back())) {
            const int next = down ? std::max(*p - 1, 0) : std::min(*p + 1, rows.count - 1);
            if (next == *p)
                return std::nullopt;
            return rows.historyIndex(next);
        }
    }
    return rows.lastVisibleIndex();
}

} // namespace HistorySelectionStep
