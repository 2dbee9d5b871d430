#pragma once

#include <QFont>

// The desktop's interface font at a size given on the 13-point scale the panels are drawn to:
// 13 is the desktop's own size, 11 a little smaller, and so on.
namespace SystemFont {

QFont ofSize(qreal size, QFont::Weight weight = QFont::Normal);

} // namespace SystemFont
