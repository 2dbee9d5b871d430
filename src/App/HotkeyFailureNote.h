#pragma once

#include <QString>
#include <functional>

class QWidget;

// Tells the user that the global hot key could not be registered, without blocking the app.
namespace HotkeyFailureNote {

// Shows `message` as plain text above `over`'s window (none: on its own), with a button that
// runs `openPreferences`, where another hot key can be chosen. A note still open from an earlier
// failure shows the new message instead of a second note appearing, and comes to the front.
void show(const QString& message, QWidget* over, std::function<void()> openPreferences);
// Takes an open note down: the hot key works now.
void dismiss();

inline constexpr auto objectName = "hotkeyFailureNote";
inline constexpr auto preferencesButtonText = "Preferences\u2026";

} // namespace HotkeyFailureNote
