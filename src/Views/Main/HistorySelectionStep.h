#pragma once

#include <functional>
#include <optional>
#include <vector>

// One Up/Down step of the history selection over the rows visible under the current search.
// Positions count from the oldest visible row (0); the list shows the newest row on top, so
// "down" moves to the next older row.
namespace HistorySelectionStep {

struct VisibleRows {
    int count = 0;
    // The position of a history index among the visible rows; none when it is not visible.
    std::function<std::optional<int>(int historyIndex)> position;
    // The history index at a visible position.
    std::function<std::optional<int>(int position)> historyIndex;
    // The newest visible row's history index.
    std::function<std::optional<int>()> lastVisibleIndex;
};

// The history index to select, or none when nothing changes.
std::optional<int> target(const std::vector<int>& selectedInOrder, bool down, const VisibleRows& rows);

} // namespace HistorySelectionStep
