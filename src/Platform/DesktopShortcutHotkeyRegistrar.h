#pragma once

#include "HotkeyRegistrar.h"

// The hot key of a Wayland session that lets no program take a key combination: nothing is
// registered, and the desktop's own custom shortcut runs `quorvel --hotkey` instead.
class DesktopShortcutHotkeyRegistrar : public HotkeyRegistrar {
public:
    HotkeyRegistration registerHotkey(QKeyCombination, std::function<void()>) override
    {
        return HotkeyRegistration::unsupported;
    }
    void unregisterHotkey() override { }
    void setLostHandler(std::function<void(HotkeyRegistration)>) override { }
    bool offersGlobalHotkeys() const override { return false; }
};
