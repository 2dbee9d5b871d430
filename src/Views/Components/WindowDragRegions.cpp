/*
 * Puts a drag filter on each region it is given and answers for all of them together.
 */
#include "WindowDragRegions.h"

#include "WindowDragFilter.h"

#include <algorithm>

void WindowDragRegions::add(QWidget* region)
{
    m_filters.push_back(new WindowDragFilter(region));
}

bool WindowDragRegions::isDragging() const
{
    return std::any_of(m_filters.begin(), m_filters.end(), [](const WindowDragFilter* filter) { return filter->isDragging(); });
}

std::function<void()> WindowDragRegions::unlessDragging(std::function<void()> action) const
{
    // The gate is read at each call, not at wrapping; the callback holds `this`, so this object
    // must outlive it.
    return [this, action = std::move(action)] {
        if (!isDragging())
            action();
    };
}
