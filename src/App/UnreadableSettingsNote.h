#pragma once

#include <QString>

class DialogPresenter;
class UserDefaults;

// Said in the run that found the settings file damaged: every choice is back to its default, and
// where the old file is kept.
namespace UnreadableSettingsNote {

QString text(const QString& keptFile);
// Shows the note when `defaults` could not be read from `settingsFile`; never blocks the app.
void showIfNeeded(DialogPresenter& presenter, const UserDefaults& defaults, const QString& settingsFile);

inline constexpr auto objectName = "unreadableSettingsNote";

} // namespace UnreadableSettingsNote
