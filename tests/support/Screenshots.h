#pragma once

#include <QRect>
#include <QString>

class QWidget;

// Pictures of windows as the X server shows them, for a person to look at: they go to
// $QUORVEL_SCREENSHOT_DIR when it is set.
namespace Screenshots {

// Waits until the window is on screen and placed, then takes the picture of its frame, or of
// `area` (screen coordinates) when given. False when no picture could be taken or saved.
bool save(QWidget* window, const QString& name, const QRect& area = {});

} // namespace Screenshots
