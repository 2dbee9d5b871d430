#pragma once

#include "TestKeyboard.h"

struct wl_display;
struct wl_proxy;
struct wl_registry;
struct wl_seat;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

// The keyboard of a user at a headless wlroots compositor (sway), which has no input devices: a
// virtual keyboard of the compositor's seat (the virtual-keyboard protocol) with the default
// layout, whose keys take the same way as a real device's, through the compositor's bindings to the
// surface with the keyboard focus.
class VirtualKeyboard : public TestKeyboard {
public:
    VirtualKeyboard();
    ~VirtualKeyboard() override;
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    bool isReady() const { return m_keyboard != nullptr; }

protected:
    bool key(quint32 code, bool down) override;
    bool flush() override;

private:
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void*, wl_registry*, uint32_t) { }
    bool uploadKeymap();

    wl_display* m_display = nullptr;
    wl_seat* m_seat = nullptr;
    wl_proxy* m_manager = nullptr;
    wl_proxy* m_keyboard = nullptr;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    // What the keys typed so far hold down, for the modifiers the compositor is told with each key.
    xkb_state* m_state = nullptr;
};
