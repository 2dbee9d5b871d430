#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// What a wlroots compositor shows, through grim's screenshots of the whole output.
namespace Grim {

// Empty when grim could not take one.
QImage screenshot();
// Whether the screen shows `colour` `inset` pixels inside each corner of `rect` and something else
// just outside it, where the screen goes on: a window of that colour (or with a border of it, at
// inset 0) stands exactly at `rect`.
bool showsExactly(QColor colour, const QRect& rect, int inset = 2);
bool showsAt(QColor colour, QPoint point);

} // namespace Grim
