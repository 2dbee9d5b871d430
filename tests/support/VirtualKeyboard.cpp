/*
 * Types keys at a Wayland compositor through a virtual keyboard created on the first seat it
 * announces. The constructor binds the seat and the manager, creates the keyboard and uploads a
 * keymap, which has to come before the first key. After that key() queues two requests, the key
 * and the modifiers that a local xkb state derives from it, and flush() makes a roundtrip to have
 * them handled. When a step of the setup fails, m_keyboard stays or becomes null and key() returns
 * false.
 */
#include "VirtualKeyboard.h"

#include <QElapsedTimer>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// zwp_virtual_keyboard_v1 version 1 (wlroots' virtual-keyboard-unstable-v1.xml), written out: the
// tests need its four requests and no generated code.
const wl_interface* noTypes[] { nullptr, nullptr, nullptr, nullptr };
// An entry's position is its opcode, so the order must match KeyboardRequest below. In the
// signatures u is an unsigned integer, h a file descriptor, o an object and n the id of a new
// object. The type array needs one entry per argument, hence the four nulls of noTypes for "uuuu".
const wl_message keyboardRequests[] {
    { "keymap", "uhu", noTypes },
    { "key", "uuu", noTypes },
    { "modifiers", "uuuu", noTypes },
    { "destroy", "", noTypes },
};
const wl_interface keyboardInterface { "zwp_virtual_keyboard_v1", 1, 4, keyboardRequests, 0, nullptr };
const wl_interface* createTypes[] { &wl_seat_interface, &keyboardInterface };
const wl_message managerRequests[] { { "create_virtual_keyboard", "on", createTypes } };
const wl_interface managerInterface { "zwp_virtual_keyboard_manager_v1", 1, 1, managerRequests, 0, nullptr };

enum KeyboardRequest : uint32_t { keymap = 0, keyRequest = 1, modifiers = 2, destroy = 3 };
constexpr uint32_t createVirtualKeyboard = 0;
constexpr uint32_t xkbV1Format = 1;
// xkbcommon numbers keys 8 above Linux.
constexpr uint32_t xkbOffset = 8;

// Timestamps for key requests, counted from the first call, which starts the clock and returns
// about 0.
uint32_t milliseconds()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return uint32_t(clock.elapsed());
}

} // namespace

VirtualKeyboard::VirtualKeyboard()
{
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return;
    wl_registry* registry = wl_display_get_registry(m_display);
    // Static because libwayland keeps the pointer to the listener rather than a copy.
    static const wl_registry_listener listener { &VirtualKeyboard::global, &VirtualKeyboard::globalRemove };
    wl_registry_add_listener(registry, &listener, this);
    // The globals are announced during this roundtrip, so m_manager and m_seat are set by global()
    // before they are tested below.
    wl_display_roundtrip(m_display);
    wl_registry_destroy(registry);
    if (!m_manager || !m_seat)
        return;
    // The null holds the place of the new object's id in the "on" signature; libwayland fills it
    // in.
    m_keyboard = static_cast<wl_proxy*>(wl_proxy_marshal_flags(m_manager, createVirtualKeyboard, &keyboardInterface, 1, 0, m_seat, nullptr));
    if (!uploadKeymap() || !flush()) {
        wl_proxy_marshal_flags(m_keyboard, destroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
        m_keyboard = nullptr;
    }
}

VirtualKeyboard::~VirtualKeyboard()
{
    // Proxies go before the connection they belong to. The manager's table has no destroy request,
    // so only its client-side proxy is freed. The xkb unref functions accept null, which covers a
    // setup that ended early.
    if (m_keyboard)
        wl_proxy_marshal_flags(m_keyboard, destroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (m_manager)
        wl_proxy_destroy(m_manager);
    if (m_seat)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_seat));
    if (m_display)
        wl_display_disconnect(m_display);
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

void VirtualKeyboard::global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* self = static_cast<VirtualKeyboard*>(data);
    if (qstrcmp(interface, managerInterface.name) == 0 && !self->m_manager)
        self->m_manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &managerInterface, 1));
    else if (qstrcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat)
        self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

// xkbcommon's default layout (us), given to the compositor as the keyboard's own.
bool VirtualKeyboard::uploadKeymap()
{
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    m_keymap = m_context ? xkb_keymap_new_from_names(m_context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    m_state = m_keymap ? xkb_state_new(m_keymap) : nullptr;
    char* text = m_state ? xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    if (!text)
        return false;
    // The terminating null counts as part of the keymap's size.
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("test-keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text, size) == ssize_t(size);
    free(text);
    if (written)
        wl_proxy_marshal_flags(m_keyboard, keymap, nullptr, 1, 0, xkbV1Format, fd, uint32_t(size));
    // Marshalling duplicates the descriptor for sending, so this copy can be closed before the
    // request is flushed.
    if (fd >= 0)
        ::close(fd);
    return written;
}

bool VirtualKeyboard::key(quint32 code, bool down)
{
    if (!m_keyboard)
        return false;
    wl_proxy_marshal_flags(m_keyboard, keyRequest, nullptr, 1, 0, milliseconds(), code, down ? 1u : 0u);
    // The compositor takes a virtual keyboard's modifiers from what it is told, not from its keys.
    xkb_state_update_key(m_state, code + xkbOffset, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    // Sent after the key has updated the state, so the masks already include it: pressing left
    // Shift, Linux code 42, updates xkb key 50, and the next key is then typed with Shift
    // depressed.
    wl_proxy_marshal_flags(m_keyboard, modifiers, nullptr, 1, 0, xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED),
                           xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED),
                           xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LOCKED),
                           xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE));
    return true;
}

// Needs a connected display. The roundtrip blocks until the compositor has handled the queued
// requests, and is negative once the connection has failed.
bool VirtualKeyboard::flush() { return wl_display_roundtrip(m_display) >= 0; }
