#pragma once

#include "LoginItem.h"

// A login item for tests: a flag, and a switch that makes the next changes fail.
class InMemoryLoginItem : public LoginItem {
public:
    bool isEnabled() const override { return enabled; }
    void enable() override { change(true); }
    void disable() override { change(false); }

    bool enabled = false;
    bool failing = false;
    int enableCalls = 0;
    int disableCalls = 0;

private:
    void change(bool on)
    {
        ++(on ? enableCalls : disableCalls);
        if (failing)
            throw Error("refused");
        enabled = on;
    }
};
