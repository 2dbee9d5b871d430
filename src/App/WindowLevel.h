#pragma once

// How high a window sits among the desktop's windows: normal, or kept above the others
// (the panels while pinned; the preferences window one step higher).
enum class WindowLevel { normal = 0, floating = 3, aboveFloating = 4 };

// Whether screen capture may show a window. Recorded only: X11 lets every program read the screen.
enum class WindowSharingType { none = 0, readWrite = 2 };
