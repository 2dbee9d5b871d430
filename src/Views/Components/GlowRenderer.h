#pragma once

#include <QImage>
#include <QSizeF>

// Draws one frame of the glow behind a rounded field: a conical rainbow around the centre,
// 6 points beyond the field on every side, blurred. Frames are drawn at a quarter of the scale and
// reused for each of the 45 phases: the blur leaves nothing finer than that, and drawn scaled up
// (at the glow's low opacity) they differ from full-scale frames by at most 2 of 255 levels.
namespace GlowRenderer {

inline constexpr qreal inset = 6;
inline constexpr double blurSigma = 6;
// How far a frame reaches beyond the field on every side.
inline constexpr int outset = int(inset + 3 * blurSigma);
inline constexpr qreal frameScale = 0.25;

// The frame for a field of `fieldSize`, the gradient starting at `phaseDegrees` and running
// clockwise, at `scale`: draw it over the field's rectangle grown by `outset` on every side.
QImage renderFrame(QSizeF fieldSize, qreal cornerRadius, double phaseDegrees, bool dark, qreal scale = frameScale);

} // namespace GlowRenderer
