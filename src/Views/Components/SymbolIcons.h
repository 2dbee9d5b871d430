#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringList>

// The symbols the panels use, named as the views name them ("xmark.circle.fill"). Each maps to
// a freedesktop icon-theme name; where the desktop's theme lacks it, our own small SVG stands in.
// Symbols are drawn as one-colour glyphs tinted with the colour the view asks for.
namespace SymbolIcons {

const QStringList& symbolNames();
// The freedesktop name for a symbol; empty for an unknown symbol and for one no theme names.
QString themeName(const QString& symbol);
// The theme's symbolic icon, else our own drawing; null for an unknown symbol.
QIcon icon(const QString& symbol);
// The symbol for a button or menu item, in the palette's button text colour (disabled colour
// when disabled); null for an unknown symbol.
QIcon buttonIcon(const QString& symbol);
// The symbol as a glyph of `side` logical pixels in `color`, for a device pixel ratio.
QPixmap tintedPixmap(const QString& symbol, int side, const QColor& color, qreal devicePixelRatio);

} // namespace SymbolIcons
