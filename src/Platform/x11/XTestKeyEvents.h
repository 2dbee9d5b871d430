#pragma once

#include "Platform/KeyEvents.h"

class X11KeyboardHold;

// Synthetic keys through the X server's XTest extension, on Qt's own X connection. XTest input
// goes to the window with the keyboard focus, so a chord is sent only while the target has it.
// While `hold` holds the user's keys, the chord passes it alone.
class XTestKeyEvents : public KeyEvents {
public:
    explicit XTestKeyEvents(X11KeyboardHold* hold = nullptr)
        : m_hold(hold)
    {
    }

    bool post(const Chord& chord, quint32 window) override;

    // Whether this process talks to an X server that has XTest.
    static bool isAvailable();

private:
    X11KeyboardHold* m_hold;
};
