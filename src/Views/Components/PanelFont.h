#pragma once

#include <QFont>
#include <functional>

class QWidget;

// Fonts of the panels, sized in the points of their layout: 13 is the desktop's own text size,
// and other sizes scale with it, so the panels follow the user's font setting.
namespace PanelFont {

QFont system(double points, QFont::Weight weight = QFont::Normal);
QFont monospaced(double points, QFont::Weight weight = QFont::Normal);

// Runs `apply` whenever the desktop's fonts change while Quorvel runs, as long as `widget` lives.
void onChange(QWidget* widget, std::function<void()> apply);
// Gives `widget` the font `font` makes, now and again whenever the desktop's fonts change: a font
// set on a widget keeps its size and family when the application's changes.
void keep(QWidget* widget, std::function<QFont()> font);
void keepSystem(QWidget* widget, double points, QFont::Weight weight = QFont::Normal);
void keepMonospaced(QWidget* widget, double points, QFont::Weight weight = QFont::Normal);

} // namespace PanelFont
