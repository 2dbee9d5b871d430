#pragma once

#include <QColor>
#include <QList>
#include <QPalette>

// Colours of symbols (one-colour glyphs) that stay readable on the panels in every theme.
namespace SymbolColor {

// The smallest contrast a symbol keeps against what it is drawn on.
inline constexpr double minimumContrast = 4.5;
// The smallest contrast of a symbol that marks a state (a star, a note) against the list row it
// sits on, in every state of that row: what graphics need to be seen.
inline constexpr double minimumMarkContrast = 3.0;

// `over` painted on the opaque `under`.
QColor composited(const QColor& over, const QColor& under);
// The contrast ratio of two colours as read by the eye (1 to 21), alpha composited on `background`.
double contrastRatio(const QColor& foreground, const QColor& background);

// The colours a panel symbol is drawn on: the window and a glass card laid over it.
QColor windowBackground(const QPalette& palette);
QColor cardBackground(const QPalette& palette);

// `wanted` (laid on the window) moved towards the palette's text colour as far as it must be to
// keep the minimum contrast on the window and on a card.
QColor readable(const QColor& wanted, const QPalette& palette);
// `wanted` (laid on the first of the opaque `backgrounds`) moved towards the palette's text colour
// as far as it must be to keep `minimum` on each of them.
QColor readableOn(const QColor& wanted, const QPalette& palette, const QList<QColor>& backgrounds, double minimum);
// A stepped-back symbol: the secondary shade at `opacity`, made readable.
QColor secondary(const QPalette& palette, double opacity = 1.0);
// Link text: the palette's link colour, made readable (a dark theme may keep Qt's dark blue).
QColor link(const QPalette& palette);
// A symbol on a button: the button's text colour, or its disabled colour.
QColor onButton(const QPalette& palette, bool enabled);

} // namespace SymbolColor
