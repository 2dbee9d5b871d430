#pragma once

#include <QString>

// Tells the user that the global hot key could not be registered, without blocking the app.
namespace HotkeyFailureNote {

// Shows `message` as plain text; a note still open from an earlier failure shows the new message
// instead of a second note appearing.
void show(const QString& message);

inline constexpr auto objectName = "hotkeyFailureNote";

} // namespace HotkeyFailureNote
