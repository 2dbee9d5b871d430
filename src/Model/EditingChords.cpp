/*
 * Looks a hot key up in a fixed table of common editing chords and words a question from the
 * match. An empty string means "no match" all the way through, so a caller needs only to test the
 * question for emptiness.
 */
#include "EditingChords.h"

#include <array>

namespace EditingChords {

namespace {

// `action` is a verb phrase that has to read well between the chord's name and "in other
// programs".
struct Chord {
    quint32 keyCode;
    quint32 modifiers;
    const char* action;
};

constexpr quint32 ctrl = GlobalHotkey::commandMask;
constexpr quint32 ctrlShift = GlobalHotkey::commandMask | GlobalHotkey::shiftMask;

// Key codes as `GlobalHotkey::supportedKeys` names them.
constexpr std::array chords {
    Chord { 0, ctrl, "selects all" },      // A
    Chord { 11, ctrl, "makes text bold" }, // B
    Chord { 8, ctrl, "copies" },           // C
    Chord { 3, ctrl, "finds" },            // F
    Chord { 34, ctrl, "makes text italic" }, // I
    Chord { 45, ctrl, "makes a new document" }, // N
    Chord { 31, ctrl, "opens a file" },    // O
    Chord { 35, ctrl, "prints" },          // P
    Chord { 12, ctrl, "quits" },           // Q
    Chord { 1, ctrl, "saves" },            // S
    Chord { 17, ctrl, "opens a new tab" }, // T
    Chord { 32, ctrl, "underlines text" }, // U
    Chord { 9, ctrl, "pastes" },           // V
    Chord { 13, ctrl, "closes the tab or window" }, // W
    Chord { 7, ctrl, "cuts" },             // X
    Chord { 16, ctrl, "redoes" },          // Y
    Chord { 6, ctrl, "undoes" },           // Z
    Chord { 6, ctrlShift, "redoes" },      // Shift + Z
};

} // namespace

// Both the key and the whole modifier mask must match: Ctrl + V is found, while the default hot
// key, Ctrl + Shift + V, is not and so raises no question.
QString actionInOtherPrograms(const GlobalHotkey& hotkey)
{
    for (const Chord& chord : chords) {
        if (chord.keyCode == hotkey.keyCode && chord.modifiers == hotkey.modifiers)
            return QString::fromLatin1(chord.action);
    }
    return {};
}

// For key code 9 with `ctrl` the text starts "Ctrl + V pastes in other programs."
QString question(const GlobalHotkey& hotkey)
{
    const QString action = actionInOtherPrograms(hotkey);
    if (action.isEmpty())
        return {};
    return QStringLiteral("%1 %2 in other programs. Use it for Quorvel anyway?").arg(hotkey.displayString(), action);
}

} // namespace EditingChords
