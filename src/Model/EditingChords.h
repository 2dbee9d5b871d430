#pragma once

#include "GlobalHotkey.h"

#include <QString>

// The chords that programs on every desktop keep for editing (Ctrl + C, V, Z…). A global hot key
// on one of them takes it from every other program, so choosing one asks first.
namespace EditingChords {

// What `hotkey` does in other programs, as a verb ("pastes"); empty when it is none of theirs.
QString actionInOtherPrograms(const GlobalHotkey& hotkey);
// The question asked before such a chord is saved; empty for any other chord.
QString question(const GlobalHotkey& hotkey);

} // namespace EditingChords
