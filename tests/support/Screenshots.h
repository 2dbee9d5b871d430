#pragma once

#include <QString>

class QWindow;

// Pictures of windows as the desktop shows them, for a person to look at.
namespace Screenshots {

// Waits until the window manager has placed the window, grabs it with its frame from the screen
// and saves it as <name>.png in $QUORVEL_SCREENSHOT_DIR when that is set. False when the picture
// could not be taken or saved.
bool save(QWindow* window, const QString& name);

} // namespace Screenshots
