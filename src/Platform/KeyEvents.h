#pragma once

#include <QtGlobal>

// Synthetic key presses into other programs. Main thread only.
class KeyEvents {
public:
    enum class Key { C, V, Insert };
    struct Chord {
        Key key;
        bool control = false;
        bool shift = false;
        friend bool operator==(const Chord&, const Chord&) = default;
    };

    virtual ~KeyEvents() = default;

    // Presses and releases the chord in `window` (an X11 top-level window), only when that window
    // has the keyboard focus. Modifiers the user still holds are released first and not pressed
    // again. False when nothing could be sent.
    virtual bool post(const Chord& chord, quint32 window) = 0;
};
