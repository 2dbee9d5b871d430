#pragma once

#include "Model/GlobalHotkey.h"

#include <QString>

// Said once, at the first launch that finds no tray: how to reach Quorvel without its icon.
namespace NoTrayNote {

QString text(const GlobalHotkey& hotkey);
// Shows the note unless it was shown at an earlier launch; remembers that it was.
void showOnce(const GlobalHotkey& hotkey);

inline constexpr auto shownKey = "noTrayNoteShown";

} // namespace NoTrayNote
