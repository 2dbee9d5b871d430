#pragma once

#include <QString>

// Said once, at the first launch that finds no tray: how to reach Quorvel without its icon.
namespace NoTrayNote {

// `key`: the hot key as people read it; empty where a desktop shortcut has to run Quorvel.
QString text(const QString& key);
// Shows the note unless it was shown at an earlier launch; remembers that it was.
void showOnce(const QString& key);
// A note still on screen names `key` from now on (the desktop bound the hot key anew).
void update(const QString& key);

inline constexpr auto shownKey = "noTrayNoteShown";
inline constexpr auto objectName = "noTrayNote";

} // namespace NoTrayNote
