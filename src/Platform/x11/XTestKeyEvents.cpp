#include "XTestKeyEvents.h"

#include "X11KeyboardHold.h"
#include "X11KeyboardMap.h"
#include "Xcb.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <vector>

namespace {

template<typename T>
using XcbPointer = Xcb::Pointer<T>;

constexpr xcb_keysym_t keysymC = 0x63;
constexpr xcb_keysym_t keysymV = 0x76;
constexpr xcb_keysym_t keysymInsert = 0xff63;
constexpr xcb_keysym_t keysymShiftL = 0xffe1;
constexpr xcb_keysym_t keysymControlL = 0xffe3;

bool hasXTest(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_test_id);
    return extension && extension->present;
}

// The key that carries `keysym` in the first layout group (its first two columns), so the chord
// means the same on QWERTY, AZERTY or Dvorak whichever group is active; 0 when no key does.
xcb_keycode_t keycodeInFirstGroup(xcb_connection_t* connection, xcb_keysym_t keysym)
{
    const auto map = X11KeyboardMap::fromServer(connection);
    return map ? map->keycodeInFirstGroup(keysym).value_or(0) : 0;
}

// Whether the keyboard focus is `window` or a window inside it.
bool hasFocus(xcb_connection_t* connection, xcb_window_t window)
{
    const XcbPointer<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_window_t current = focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
    // None and PointerRoot are not windows.
    while (current > 1) {
        if (current == window)
            return true;
        const XcbPointer<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr));
        if (!tree || tree->parent == tree->root)
            return false;
        current = tree->parent;
    }
    return false;
}

void fake(xcb_connection_t* connection, uint8_t type, xcb_keycode_t keycode)
{
    xcb_test_fake_input(connection, type, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
}

// Lets go of every modifier key that is down (the user may still hold the hot key's Ctrl+Shift,
// which would turn Ctrl+C into Ctrl+Shift+C). They are not pressed again afterwards: keys pressed
// back after the user let go would stay stuck.
void releaseHeldModifiers(xcb_connection_t* connection)
{
    const XcbPointer<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    const XcbPointer<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!keymap || !modifiers)
        return;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int total = xcb_get_modifier_mapping_keycodes_length(modifiers.get());
    for (int index = 0; index < total; ++index) {
        const xcb_keycode_t keycode = keycodes[index];
        if (keycode != 0 && (keymap->keys[keycode / 8] & (1 << (keycode % 8))))
            fake(connection, XCB_KEY_RELEASE, keycode);
    }
}

xcb_keysym_t keysym(KeyEvents::Key key)
{
    switch (key) {
    case KeyEvents::Key::C:
        return keysymC;
    case KeyEvents::Key::V:
        return keysymV;
    case KeyEvents::Key::Insert:
        return keysymInsert;
    }
    return 0;
}

} // namespace

bool XTestKeyEvents::isAvailable()
{
    xcb_connection_t* connection = Xcb::qtConnection();
    return connection && hasXTest(connection);
}

bool XTestKeyEvents::post(const Chord& chord, quint32 window)
{
    if (!isAvailable())
        return false;
    xcb_connection_t* connection = Xcb::qtConnection();
    if (!hasFocus(connection, window))
        return false;
    const xcb_keycode_t key = keycodeInFirstGroup(connection, keysym(chord.key));
    std::vector<xcb_keycode_t> modifiers;
    if (chord.control)
        modifiers.push_back(keycodeInFirstGroup(connection, keysymControlL));
    if (chord.shift)
        modifiers.push_back(keycodeInFirstGroup(connection, keysymShiftL));
    if (key == 0 || std::find(modifiers.begin(), modifiers.end(), 0) != modifiers.end())
        return false;
    const auto send = [&] {
        releaseHeldModifiers(connection);
        for (const xcb_keycode_t modifier : modifiers)
            fake(connection, XCB_KEY_PRESS, modifier);
        fake(connection, XCB_KEY_PRESS, key);
        fake(connection, XCB_KEY_RELEASE, key);
        for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
            fake(connection, XCB_KEY_RELEASE, *modifier);
    };
    if (m_hold && m_hold->isHolding()) {
        m_hold->letThrough(send);
        return true;
    }
    // While the hot key's key is down its passive grab is active and would take our keys too.
    xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    send();
    xcb_flush(connection);
    return true;
}
