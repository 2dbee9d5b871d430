#pragma once

#include <QRectF>

// One monitor in global, top-left, y-down coordinates: its whole frame and the part that panels
// may use (without panels and docks).
struct ScreenGeometry {
    QRectF frame;
    QRectF visibleFrame;

    friend bool operator==(const ScreenGeometry&, const ScreenGeometry&) = default;
};
