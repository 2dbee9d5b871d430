/*
 * Types chords on a virtual keyboard created for the connection's seat. The constructor binds the
 * manager, creates the keyboard, uploads a keymap and waits for the compositor; if a step fails,
 * m_keyboard stays or becomes null and post() returns false. uploadKeymap() also fills m_keys from
 * the same keymap, so the codes and masks that post() sends mean the same to the compositor.
 */
#include "VirtualKeyboardKeyEvents.h"

#include "WaylandConnection.h"
#include "WaylandToplevels.h"
#include "Platform/Logging.h"

#include <wayland-client.h>
#include "wayland/virtual-keyboard-unstable-v1-client-protocol.h"

#include <xkbcommon/xkbcommon.h>

#include <QElapsedTimer>

#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// evdev numbers keys 8 below X11 and xkbcommon.
constexpr uint32_t evdevOffset = 8;

// One deleter with an overload for each type, so both smart pointers below can share it.
struct XkbDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

// The first key that gives `symbol` without modifiers in the first layout; 0 when none does.
uint32_t evdevKeyOf(xkb_keymap* keymap, xkb_keysym_t symbol)
{
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &symbols);
        for (int i = 0; i < count; ++i) {
            // In the us layout, for example, "c" has xkbcommon code 54, which gives evdev code 46.
            if (symbols[i] == symbol)
                return code - evdevOffset;
        }
    }
    return 0;
}

uint32_t timestamp()
{
    // Starts at the first key, so event times are milliseconds since then; the cast wraps after
    // about 49 days.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return uint32_t(clock.elapsed());
}

} // namespace

VirtualKeyboardKeyEvents::VirtualKeyboardKeyEvents(WaylandConnection& connection, WaylandToplevels* toplevels)
    : m_connection(connection)
    , m_toplevels(toplevels)
{
    m_manager = connection.bind<zwp_virtual_keyboard_manager_v1>(&zwp_virtual_keyboard_manager_v1_interface, 1);
    if (!m_manager || !connection.seat())
        return;
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, connection.seat());
    if (!uploadKeymap()) {
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
        m_keyboard = nullptr;
    }
    // A compositor that refuses the keyboard ends the connection: known now, not at the first key.
    if (!connection.roundtrip())
        m_keyboard = nullptr;
}

VirtualKeyboardKeyEvents::~VirtualKeyboardKeyEvents()
{
    // The keyboard goes before the manager that made it, and the flush sends out both requests,
    // which are only queued until then.
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_manager)
        zwp_virtual_keyboard_manager_v1_destroy(m_manager);
    m_connection.flush();
}

// The layout named by the XKB_DEFAULT_* variables, else xkbcommon's default (us): the letters sit
// on their usual keys, which is all a chord needs.
bool VirtualKeyboardKeyEvents::uploadKeymap()
{
    const std::unique_ptr<xkb_context, XkbDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context)
        return false;
    const std::unique_ptr<xkb_keymap, XkbDeleter> keymap(xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return false;
    // The order must follow KeyEvents::Key, because post() uses the enum's value as the index.
    m_keys.chordKeys = { evdevKeyOf(keymap.get(), XKB_KEY_c), evdevKeyOf(keymap.get(), XKB_KEY_v), evdevKeyOf(keymap.get(), XKB_KEY_Insert) };
    m_keys.control = evdevKeyOf(keymap.get(), XKB_KEY_Control_L);
    m_keys.shift = evdevKeyOf(keymap.get(), XKB_KEY_Shift_L);
    // The protocol takes modifiers as a bit mask: a modifier at index 2 gives 1 << 2 = 4.
    m_keys.controlMask = 1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_CTRL);
    m_keys.shiftMask = 1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT);
    // Zero means evdevKeyOf() found no key. One missing key rejects the whole keymap, so post()
    // never has to check its codes.
    for (uint32_t code : { m_keys.chordKeys[0], m_keys.chordKeys[1], m_keys.chordKeys[2], m_keys.control, m_keys.shift }) {
        if (code == 0) {
            qCWarning(lcPlatform) << "The keyboard layout lacks a key that copy and paste need.";
            return false;
        }
    }
    // xkbcommon allocates this string with malloc, hence free as the deleter.
    const std::unique_ptr<char, decltype(&free)> text(xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1), &free);
    if (!text)
        return false;
    // The size includes the terminating null, and the same size is announced to the compositor,
    // which reads the keymap from the descriptor.
    const size_t size = std::strlen(text.get()) + 1;
    const int fd = memfd_create("quorvel-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    // A short write counts as failure, so a truncated keymap is never announced. Closing the
    // descriptor right after the request is fine, as libwayland queues a duplicate of it.
    const bool written = ::write(fd, text.get(), size) == ssize_t(size);
    if (written)
        zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
    ::close(fd);
    return written;
}

bool VirtualKeyboardKeyEvents::post(const Chord& chord, quint32 window)
{
    if (!m_keyboard)
        return false;
    // Keys go wherever the focus is: only into the window they are meant for.
    if (m_toplevels) {
        // Checked before the first event, so a refused chord leaves no key pressed.
        const auto active = m_toplevels->active();
        if (!active || active->id != window)
            return false;
    }
    const uint32_t code = m_keys.chordKeys[std::size_t(chord.key)];
    const uint32_t modifiers = (chord.control ? m_keys.controlMask : 0) | (chord.shift ? m_keys.shiftMask : 0);
    if (chord.control)
        key(m_keys.control, true);
    if (chord.shift)
        key(m_keys.shift, true);
    // Modifier state is a request of its own beside the key events, and must come before the main
    // key. With a control mask of 4, Ctrl+C sends: Ctrl down, modifiers 4, C down, C up, Ctrl up,
    // modifiers 0.
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, modifiers, 0, 0, 0);
    key(code, true);
    key(code, false);
    if (chord.shift)
        key(m_keys.shift, false);
    if (chord.control)
        key(m_keys.control, false);
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
    // Requests wait in the client's buffer until flushed; true means the chord was handed over,
    // not that the window acted on it.
    m_connection.flush();
    return true;
}

void VirtualKeyboardKeyEvents::key(uint32_t code, bool pressed)
{
    zwp_virtual_keyboard_v1_key(m_keyboard, timestamp(), code,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}
