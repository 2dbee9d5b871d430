#pragma once

#include "KeyEvents.h"

// Synthetic keys through the X server's XTest extension, on Qt's own X connection. XTest input
// goes to the window with the keyboard focus, so a chord is sent only while the target has it.
class XTestKeyEvents : public KeyEvents {
public:
    bool post(const Chord& chord, quint32 window) override;

    // Whether this process talks to an X server that has XTest.
    static bool isAvailable();
};
