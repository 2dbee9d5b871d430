#pragma once

#include "Platform/KeyEvents.h"

#include <array>
#include <cstdint>

class WaylandConnection;
class WaylandToplevels;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// Synthetic keys through the compositor's virtual-keyboard protocol (wlroots compositors): a
// keyboard of our own with the default layout's keymap, whose keys go to the window with the
// keyboard focus. Where the compositor lists windows, a chord is sent only while the target (a
// window of that list) is the active one. Our keyboard has its own modifiers: the ones the user
// still holds on theirs are not part of the chord. Main thread only.
class VirtualKeyboardKeyEvents : public KeyEvents {
public:
    VirtualKeyboardKeyEvents(WaylandConnection& connection, WaylandToplevels* toplevels);
    ~VirtualKeyboardKeyEvents() override;
    VirtualKeyboardKeyEvents(const VirtualKeyboardKeyEvents&) = delete;
    VirtualKeyboardKeyEvents& operator=(const VirtualKeyboardKeyEvents&) = delete;

    bool post(const Chord& chord, quint32 window) override;

    // Whether the compositor took our keyboard and its keymap has every key a chord needs.
    bool isAvailable() const { return m_keyboard != nullptr; }

private:
    // The keys as the protocol numbers them (evdev codes), and the modifiers' bits, from our keymap.
    struct Keys {
        std::array<uint32_t, 3> chordKeys {}; // C, V, Insert
        uint32_t control = 0;
        uint32_t shift = 0;
        uint32_t controlMask = 0;
        uint32_t shiftMask = 0;
    };

    bool uploadKeymap();
    void key(uint32_t code, bool pressed);

    WaylandConnection& m_connection;
    WaylandToplevels* m_toplevels;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    Keys m_keys;
};
