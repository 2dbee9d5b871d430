#pragma once

#include "Platform/KeyboardHold.h"

// A hold that tests start and watch end.
class InMemoryKeyboardHold : public KeyboardHold {
public:
    bool isHolding() const override { return holding; }
    void holdFromNow() override { holding = true; }
    void release() override
    {
        if (holding)
            ++releases;
        holding = false;
    }

    bool holding = false;
    int releases = 0;
};
