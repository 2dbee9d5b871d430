#pragma once

#include <QString>
#include <Qt>
#include <optional>

class QKeyEvent;

// A key press as the main view's key handlers read it: Qt's key, the four modifiers the shortcuts
// look at (Ctrl, Shift, Alt, Meta; Caps Lock and the keypad flag never count), the typed text and
// the event's time stamp in milliseconds (0: none).
struct KeyPress {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
    quint64 timestamp = 0;

    static KeyPress fromEvent(const QKeyEvent& event);

    bool has(Qt::KeyboardModifier modifier) const { return modifiers.testFlag(modifier); }
    // Ctrl and no other modifier.
    bool isCommandOnly() const;
    bool isReturn() const { return key == Qt::Key_Return || key == Qt::Key_Enter; }
    // Ctrl with `letter`, Shift exactly when `shift`, without Alt and Meta.
    bool isCommandShortcut(Qt::Key letter, bool shift) const;
    // The digit 1 to 9 of Ctrl plus a digit key; none for anything else.
    std::optional<int> commandNumber() const;
    // The one character that typing appends to the history search: a single character whose first
    // code point is printable and in the Basic Multilingual Plane, without Ctrl, Alt or Meta.
    std::optional<QString> searchCharacter() const;
};
