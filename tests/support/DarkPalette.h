#pragma once

#include <QPalette>

// A desktop's dark palette, for screenshots of the windows in dark mode.
QPalette darkPalette();
// The "darker" colour scheme of the qt6ct desktop theme tool, role by role as its file lists them.
QPalette darkerDesktopPalette();
