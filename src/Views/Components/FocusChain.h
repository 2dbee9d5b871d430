#pragma once

class QWidget;

// Steps along a window's Tab chain as Tab and Shift+Tab do, for keys that move the focus on their
// own terms.
namespace FocusChain {

// The next control after `from` in its window that Tab would reach (the window itself: its first
// control), or before it going back; none when the window has none.
QWidget* next(QWidget* from, bool forward = true);
// Gives that control the focus, as Tab would; false when there is none.
bool focusNext(QWidget* from, bool forward = true);

} // namespace FocusChain
