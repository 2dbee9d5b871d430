#pragma once

#include "Accessibility.h"

// On X11 nothing is granted: synthetic keys work wherever the X server offers the XTest extension.
// Other platforms (Wayland, offscreen) are never trusted.
class X11Accessibility : public Accessibility {
public:
    bool isTrusted() const override;
};
