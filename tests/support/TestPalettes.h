#pragma once

#include <QList>
#include <QPalette>
#include <QString>
#include <utility>

// The palettes that colours are checked in: the usual light one and two dark ones.
namespace TestPalettes {

// Qt's own light palette (Fusion's standard one).
QPalette light();
// Named: light, the dark test palette, qt6ct's "darker".
QList<std::pair<QString, QPalette>> all();

} // namespace TestPalettes
