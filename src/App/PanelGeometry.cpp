/*
 * Works out where the panels go, from rectangles alone and without touching a window.
 * `mainPanelOrigin` scores five places around the pointer and keeps the best, while the docking
 * functions set one panel beside the other. They share `clampedOrigin`, which pulls a result back
 * into the visible frame. Coordinates grow downwards, so a smaller y is higher up.
 */
#include "PanelGeometry.h"

#include <algorithm>
#include <cmath>

namespace PanelGeometry {

namespace {

double area(const QRectF& rect) { return rect.isEmpty() ? 0 : rect.width() * rect.height(); }

// A possible place for the main panel with its score. `area1` is its overlap with a main-sized
// rectangle in the middle of the screen, `area2` that of the docked pair with a pair-sized one.
struct Candidate {
    QRectF main;
    bool contains = false;
    double distance = 0;
    double area1 = 0;
    double area2 = 0;
};

// The criteria are ranked: a later one counts only when the earlier ones are equal. A full tie
// returns false, so the earlier candidate stays.
bool replaces(const Candidate& candidate, const Candidate& best)
{
    if (candidate.contains != best.contains)
        return !candidate.contains;
    if (candidate.distance != best.distance)
        return candidate.distance < best.distance;
    if (candidate.area1 != best.area1)
        return candidate.area1 < best.area1;
    return candidate.area2 < best.area2;
}

QRectF centredIn(const QRectF& frame, double width, double height)
{
    // Capped to the frame, so a panel larger than the screen gives a rectangle that fills it.
    QRectF rect(0, 0, std::min(width, frame.width()), std::min(height, frame.height()));
    rect.moveCenter(frame.center());
    return rect;
}

Candidate score(QPointF wanted, QSizeF size, double detailWidth, QPointF pointer, const QRectF& visibleFrame)
{
    Candidate candidate;
    // Scored after clamping, since that can push a panel back over the pointer. With a frame 1000
    // wide, a panel 400 wide and the pointer at x 950, the place on the right is clamped to 600
    // and covers the pointer; the one on the left ends short of it and wins.
    candidate.main = QRectF(clampedOrigin(wanted, size, visibleFrame), size);
    const QRectF detail = dockedDetailFrame(candidate.main, QSizeF(detailWidth, size.height()), visibleFrame);
    const QRectF r1 = centredIn(visibleFrame, size.width(), size.height());
    const QRectF r2 = centredIn(visibleFrame, size.width() + panelGap + detailWidth, size.height());
    candidate.contains = containsPoint(candidate.main, pointer);
    // Only the vertical distance counts. Beside the pointer it is 0 unless clamped, so those
    // places beat the ones above and below.
    candidate.distance = std::abs(candidate.main.center().y() - pointer.y());
    candidate.area1 = area(candidate.main.intersected(r1));
    candidate.area2 = area(candidate.main.united(detail).intersected(r2));
    return candidate;
}

} // namespace

bool containsPoint(const QRectF& rect, QPointF point)
{
    // The right and bottom edges are outside. With screens meeting at x 1920, that point belongs
    // to the right one only, whereas `QRectF::contains` would accept both.
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

// Differences under half a pixel count as equal, so rounding by the window system causes no
// further frame change.
bool isOffBy(double current, double wanted) { return std::abs(current - wanted) >= 0.5; }

bool isOffBy(const QRectF& current, const QRectF& wanted)
{
    return isOffBy(current.x(), wanted.x()) || isOffBy(current.y(), wanted.y())
        || isOffBy(current.width(), wanted.width()) || isOffBy(current.height(), wanted.height());
}

std::optional<ScreenGeometry> screenAt(const std::vector<ScreenGeometry>& screens, QPointF point)
{
    const auto it = std::find_if(screens.begin(), screens.end(),
                                 [point](const ScreenGeometry& screen) { return containsPoint(screen.frame, point); });
    if (it == screens.end())
        return std::nullopt;
    return *it;
}

std::optional<ScreenGeometry> screenOf(const std::vector<ScreenGeometry>& screens, const QRectF& rect)
{
    std::optional<ScreenGeometry> best;
    double bestArea = 0;
    for (const ScreenGeometry& screen : screens) {
        const double shared = area(screen.frame.intersected(rect));
        // Strictly greater: a rectangle that overlaps no screen gives none, and equal shares go to
        // the earlier screen.
        if (shared > bestArea) {
            best = screen;
            bestArea = shared;
        }
    }
    return best;
}

QPointF clampedOrigin(QPointF origin, QSizeF size, const QRectF& visibleFrame)
{
    // The outer `max` wins when the window is too large. At width 1200 in a frame from 0 to 1000,
    // `min` gives at most -200 and `max` brings it back to 0, so the left edge stays in view.
    const double x = std::max(visibleFrame.left(), std::min(origin.x(), visibleFrame.right() - size.width()));
    const double y = std::max(visibleFrame.top(), std::min(origin.y(), visibleFrame.bottom() - size.height()));
    return { x, y };
}

std::optional<QPointF> mainPanelOrigin(QPointF pointer, const std::vector<ScreenGeometry>& screens, QSizeF mainSize,
                                       double detailWidth)
{
    const auto screen = screenAt(screens, pointer);
    if (!screen)
        return std::nullopt;
    const double w = mainSize.width();
    const double h = mainSize.height();
    const double px = pointer.x();
    const double py = pointer.y();
    const QPointF wanted[] = {
        { px + pointerDistance, py - h / 2 }, // right of the pointer
        { px - w - pointerDistance, py - h / 2 }, // left of it
        { px - w / 2, py - h - pointerDistance }, // above it
        { px - w / 2, py + pointerDistance }, // below it
        { px + pointerDistance, py - h - pointerDistance }, // above and to the right
    };
    Candidate best = score(wanted[0], mainSize, detailWidth, pointer, screen->visibleFrame);
    for (std::size_t i = 1; i < std::size(wanted); ++i) {
        const Candidate candidate = score(wanted[i], mainSize, detailWidth, pointer, screen->visibleFrame);
        if (replaces(candidate, best))
            best = candidate;
    }
    return best.main.topLeft();
}

std::optional<QPointF> centredMainPanelOrigin(const std::vector<ScreenGeometry>& screens, QSizeF mainSize,
                                              double detailWidth)
{
    if (screens.empty())
        return std::nullopt;
    const QRectF& visibleFrame = screens.front().visibleFrame;
    // The pair is centred, not the main panel alone, which therefore sits left of the middle with
    // room for the detail panel.
    const double pairWidth = mainSize.width() + panelGap + detailWidth;
    const QPointF wanted(visibleFrame.center().x() - pairWidth / 2, visibleFrame.center().y() - mainSize.height() / 2);
    return clampedOrigin(wanted, mainSize, visibleFrame);
}

QRectF dockedDetailFrame(const QRectF& main, QSizeF detailSize, const QRectF& visibleFrame)
{
    double x = main.right() + panelGap;
    // The right side is preferred, and the left is taken when the panel would stick out. If
    // neither side has room, clamping lets the panels overlap rather than leave the screen.
    if (visibleFrame.right() < x + detailSize.width())
        x = main.left() - panelGap - detailSize.width();
    return { clampedOrigin({ x, main.top() }, detailSize, visibleFrame), detailSize };
}

QRectF dockedMainFrame(const QRectF& detail, const QRectF& main, const QRectF& visibleFrame)
{
    // The main panel takes the detail panel's height, but never less than the minimum.
    const QSizeF size(main.width(), std::max(detail.height(), minimumFollowingMainHeight));
    double x = 0;
    // The main panel stays on the side it is on, changing over only when there is no room there;
    // equal centres count as left.
    if (main.center().x() > detail.center().x()) {
        x = detail.right() + panelGap;
        if (visibleFrame.right() < x + size.width())
            x = detail.left() - panelGap - size.width();
    } else {
        x = detail.left() - panelGap - size.width();
        if (x < visibleFrame.left())
            x = detail.right() + panelGap;
    }
    return { clampedOrigin({ x, detail.top() }, size, visibleFrame), size };
}

} // namespace PanelGeometry
