#pragma once

#include <functional>
#include <vector>

class QWidget;
class WindowDragFilter;

// The areas of a view that drag its window, and the gate its buttons read: while a drag from any
// of them is under way, and until the turn after it ended, guarded actions do nothing.
class WindowDragRegions {
public:
    // The filter belongs to the region.
    void add(QWidget* region);
    bool isDragging() const;
    std::function<void()> unlessDragging(std::function<void()> action) const;

private:
    std::vector<WindowDragFilter*> m_filters;
};
