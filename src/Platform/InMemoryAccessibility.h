#pragma once

#include "Accessibility.h"

// Accessibility whose trust tests set at will.
class InMemoryAccessibility : public Accessibility {
public:
    bool isTrusted() const override { return trusted; }

    bool trusted = false;
};
