#pragma once

#include <QString>
#include <functional>
#include <optional>

class QObject;
class QProcess;

// What sway says and does over its IPC socket (swaymsg, SWAYSOCK), for tests in a headless sway.
namespace SwayMsg {

// Runs sway commands ("bindsym ctrl+shift+v nop hotkey"); false when sway refused one.
bool command(const QString& commands);
// The application id of the window with the keyboard; empty while none of the window tree has it
// (a layer of the desktop, such as a panel, holds it); none when sway could not be asked.
std::optional<QString> focusedAppId();
// The window tree in one line per window, for failure messages.
QString describe();
// Calls `pressed` with the command of each of sway's bindings the user presses, as sway runs it
// (a child process of `parent`, ended with it).
QProcess* watchBindings(QObject* parent, std::function<void(const QString& command)> pressed);

} // namespace SwayMsg
