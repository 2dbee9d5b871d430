#pragma once

class QWindow;

// Window-manager states of our own top-level windows on X11 (EWMH). Calls do nothing on other
// platforms (offscreen, Wayland). Main thread only.
namespace X11WindowState {

// Writes the states a window starts with: skipped by taskbar and pager, and kept above others when
// `above` is set. Call it right before every show: the window manager drops the states of a
// window that is hidden.
void prepareForMapping(QWindow* window, bool above);

// Asks the window manager to keep a shown window above others, or to stop doing so.
void setKeptAbove(QWindow* window, bool above);

// Asks the window manager to leave a shown window out of taskbar and pager. A window shown again
// right after it was hidden needs this too: the manager may drop the states written before the
// show while it still withdraws the window.
void setSkippedByTaskbarAndPager(QWindow* window);

// Asks the window manager to end a move of the window it runs for us (QWindow::startSystemMove),
// leaving the window where the move began. A move that is already over is left as it is.
void cancelMove(QWindow* window);

} // namespace X11WindowState
