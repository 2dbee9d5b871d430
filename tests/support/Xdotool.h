#pragma once

#include <QString>
#include <QStringList>

// xdotool drives other programs' windows on the test's X server. Every wait is bounded and, on a
// loaded machine, generous: a window mapped a moment ago may take seconds to appear or to be made
// active. The event loop runs while xdotool works: our own process may have to answer it.
namespace Xdotool {

// xdotool's output, trimmed; empty when it failed to start or did not finish within `timeoutMs`
// (it is then stopped).
QString run(const QStringList& arguments, int timeoutMs = 20000);

// The first visible window that `search` finds (xdotool search options, e.g. "--class" and a
// name), once there is one; empty when none came up within `timeoutMs`.
QString visibleWindow(const QStringList& search, int timeoutMs = 60000);

// Asks the window manager to activate the window, again while it has not (a request for a window
// it manages a moment later is lost), until it reports the window active. False, with a warning
// naming the active window, when it did not within `timeoutMs`.
bool activate(const QString& window, int timeoutMs = 60000);

} // namespace Xdotool
