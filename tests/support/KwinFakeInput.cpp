/*
 * Connects to the Wayland display as a client of its own, binds KWin's fake-input global and sends
 * key and mouse requests through it. If the connection or the global is lacking, `m_input` stays
 * null and `key` and `click` return false.
 */
#include "KwinFakeInput.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

namespace {

// org_kde_kwin_fake_input version 4 (plasma-wayland-protocols' fake-input.xml), written out:
// the tests need four of its requests and no generated code.
const wl_interface* noTypes[] { nullptr, nullptr, nullptr };
// A request's place in this table is its number on the wire, so unused ones must stay. In a
// signature, a leading digit is the version that brought the request, `u` an unsigned integer, `f`
// a fixed-point number and `s` a string.
const wl_message fakeInputRequests[] {
    { "authenticate", "ss", noTypes },
    { "pointer_motion", "ff", noTypes },
    { "button", "uu", noTypes },
    { "axis", "uf", noTypes },
    { "touch_down", "2uff", noTypes },
    { "touch_motion", "2uff", noTypes },
    { "touch_up", "2u", noTypes },
    { "touch_cancel", "2", noTypes },
    { "touch_frame", "2", noTypes },
    { "pointer_motion_absolute", "3ff", noTypes },
    { "keyboard_key", "4uu", noTypes },
};
const wl_interface fakeInputInterface { "org_kde_kwin_fake_input", 4, 11, fakeInputRequests, 0, nullptr };

// Places in the table above, counted from 0: `keyboard_key` is the eleventh entry, hence 10.
enum Request : uint32_t { authenticate = 0, button = 2, pointerMotionAbsolute = 9, keyboardKey = 10 };
constexpr uint32_t version = 4;

} // namespace

KwinFakeInput::KwinFakeInput()
{
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return;
    wl_registry* registry = wl_display_get_registry(m_display);
    static const wl_registry_listener listener { &KwinFakeInput::global, &KwinFakeInput::globalRemove };
    wl_registry_add_listener(registry, &listener, this);
    // Runs `global` for the globals on offer, so `m_input` is settled before it is tested below.
    wl_display_roundtrip(m_display);
    wl_registry_destroy(registry);
    if (m_input) {
        wl_proxy_marshal_flags(m_input, authenticate, nullptr, version, 0, "Quorvel tests", "The tests type as the user");
        flush();
    }
}

KwinFakeInput::~KwinFakeInput()
{
    if (m_input)
        wl_proxy_destroy(m_input);
    if (m_display)
        wl_display_disconnect(m_display);
}

void KwinFakeInput::global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t offered)
{
    auto* self = static_cast<KwinFakeInput*>(data);
    // Bound at version 4 even if KWin offers a later one, since the table describes no more than
    // that.
    if (qstrcmp(interface, fakeInputInterface.name) == 0 && offered >= version && !self->m_input)
        self->m_input = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &fakeInputInterface, version));
}

bool KwinFakeInput::key(quint32 code, bool down)
{
    if (!m_input)
        return false;
    // Only queued here; `flush` sends it and waits.
    wl_proxy_marshal_flags(m_input, keyboardKey, nullptr, version, 0, code, down ? 1u : 0u);
    return true;
}

bool KwinFakeInput::click(const QPoint& at)
{
    if (!m_input)
        return false;
    // Wayland's fixed-point numbers count in 1/256, so x 100 is sent as 25600. The pointer must
    // move before the press, or the click would land where it stood.
    wl_proxy_marshal_flags(m_input, pointerMotionAbsolute, nullptr, version, 0, wl_fixed_from_int(at.x()), wl_fixed_from_int(at.y()));
    wl_proxy_marshal_flags(m_input, button, nullptr, version, 0, uint32_t(BTN_LEFT), 1u);
    wl_proxy_marshal_flags(m_input, button, nullptr, version, 0, uint32_t(BTN_LEFT), 0u);
    return flush();
}

// Waits until KWin has handled what was sent.
bool KwinFakeInput::flush() { return wl_display_roundtrip(m_display) >= 0; }
