#pragma once

#include "Platform/ScreenGeometry.h"

#include <QPointF>
#include <QRectF>
#include <optional>
#include <vector>

// Where the main and detail panels go, as pure functions over global, top-left, y-down values.
// The detail panel sits 4 px beside the main panel, top edges aligned; a panel is clamped into
// the visible frame with its top edge (its only handle) kept inside.
namespace PanelGeometry {

inline constexpr double panelGap = 4;
inline constexpr double pointerDistance = 12;
inline constexpr double assumedDetailWidth = 680;
inline constexpr double minimumFollowingMainHeight = 480;

// Half-open: the left and top edges belong to the rectangle, the right and bottom ones do not.
bool containsPoint(const QRectF& rect, QPointF point);
// Whether a panel at `current` is far enough (0.5 px) from `wanted` to be moved.
bool isOffBy(double current, double wanted);
bool isOffBy(const QRectF& current, const QRectF& wanted);

// The first screen whose frame holds the point.
std::optional<ScreenGeometry> screenAt(const std::vector<ScreenGeometry>& screens, QPointF point);
// The screen holding most of the rectangle, none when it meets no screen.
std::optional<ScreenGeometry> screenOf(const std::vector<ScreenGeometry>& screens, const QRectF& rect);

// `origin` moved so a panel of `size` lies inside `visibleFrame`, its top-left corner winning.
QPointF clampedOrigin(QPointF origin, QSizeF size, const QRectF& visibleFrame);

// The main panel's origin beside the pointer; none when the pointer is on no screen.
std::optional<QPointF> mainPanelOrigin(QPointF pointer, const std::vector<ScreenGeometry>& screens,
                                       QSizeF mainSize, double detailWidth);
// The main panel's origin where the pointer is unknown: the two panels side by side in the middle of
// the primary screen (the first); none without screens.
std::optional<QPointF> centredMainPanelOrigin(const std::vector<ScreenGeometry>& screens, QSizeF mainSize,
                                              double detailWidth);
// The detail panel of `detailSize` against `main`: right of it, or left when the right has no room.
QRectF dockedDetailFrame(const QRectF& main, QSizeF detailSize, const QRectF& visibleFrame);
// The main panel against `detail` after the detail panel was dragged: on the side it was on, or
// the other one when that has no room; at least 480 px tall.
QRectF dockedMainFrame(const QRectF& detail, const QRectF& main, const QRectF& visibleFrame);

} // namespace PanelGeometry
