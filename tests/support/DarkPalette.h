#pragma once

#include <QPalette>

// A desktop's dark palette, for screenshots of the windows in dark mode.
QPalette darkPalette();
