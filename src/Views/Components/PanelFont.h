#pragma once

#include <QFont>

// Fonts of the panels, sized in the points of their layout: 13 is the desktop's own text size,
// and other sizes scale with it, so the panels follow the user's font setting.
namespace PanelFont {

QFont system(double points, QFont::Weight weight = QFont::Normal);
QFont monospaced(double points, QFont::Weight weight = QFont::Normal);

} // namespace PanelFont
