#pragma once

#include <QColor>
#include <QPalette>
#include <array>

// The colours and opacities of the panels' glass look, computed from the palette.
namespace GlassStyle {

bool isDark(const QPalette& palette);

// The one-point outline of a card: white in a dark palette, black otherwise, at 0.06.
QColor cardBorderColor(bool dark);
// The ultra-thin material layer of a card, painted over the window's backdrop.
QColor cardMaterialColor(bool dark);
// The window's backdrop: the palette's window colour; translucent only where a compositing
// manager blends the window with what lies behind it (without one, alpha renders black).
QColor backdropColor(const QPalette& palette, bool translucent);

inline constexpr double cardTintOpacity = 0.06;
inline constexpr double cardShadowOpacity = 0.18;
inline constexpr double cardShadowRadius = 16;

double glowOpacity(bool dark);
// The five stops of the glow's gradient, in clockwise order from its start angle.
std::array<QColor, 5> glowColors(bool dark);

// The secondary text colour of the palette (symbols and captions that step back).
QColor secondaryColor(const QPalette& palette, double opacity = 1.0);

} // namespace GlassStyle
