#include "X11HotkeyRegistrar.h"

#include "X11KeyboardHold.h"
#include "Xcb.h"
#include "Platform/Logging.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QGuiApplication>
#include <QPointer>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

template<typename T>
using XcbPointer = Xcb::Pointer<T>;

constexpr uint8_t xkbNewKeyboardNotify = 0;
constexpr uint8_t xkbMapNotify = 1;
constexpr auto releasePollInterval = std::chrono::milliseconds(30);

} // namespace

X11HotkeyRegistrar::X11HotkeyRegistrar(X11KeyboardHold* hold)
    : m_connection(Xcb::qtConnection())
    , m_hold(hold)
{
    if (!m_connection)
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    const char name[] = "XKEYBOARD";
    const XcbPointer<xcb_query_extension_reply_t> xkb(xcb_query_extension_reply(
        m_connection, xcb_query_extension(m_connection, uint16_t(std::strlen(name)), name), nullptr));
    if (xkb && xkb->present)
        m_xkbFirstEvent = xkb->first_event;
    qGuiApp->installNativeEventFilter(this);
}

X11HotkeyRegistrar::~X11HotkeyRegistrar()
{
    // After the application object is gone, so are its connection and with it the grabs.
    if (!m_connection || Xcb::qtConnection() != m_connection)
        return;
    releaseGrabs();
    qGuiApp->removeNativeEventFilter(this);
}

HotkeyRegistration X11HotkeyRegistrar::registerHotkey(QKeyCombination combination, std::function<void()> pressed)
{
    unregisterHotkey();
    if (!m_connection)
        return HotkeyRegistration::unsupported;
    m_combination = combination;
    const HotkeyRegistration result = grab(X11KeyboardMap::fromServer(m_connection));
    if (result == HotkeyRegistration::registered)
        m_pressed = std::move(pressed);
    else
        m_combination.reset();
    return result;
}

void X11HotkeyRegistrar::unregisterHotkey()
{
    releaseGrabs();
    m_combination.reset();
    m_pressed = nullptr;
}

HotkeyRegistration X11HotkeyRegistrar::grab(const std::optional<X11KeyboardMap>& map)
{
    const auto grab = map ? map->grabFor(*m_combination) : std::nullopt;
    if (!grab)
        return HotkeyRegistration::notOnKeyboard;
    // Each variant is checked on its own: another program may hold only some of them.
    const std::vector<quint16> variants = map->ignoredModifierVariants();
    const uint8_t keyboardMode = m_hold ? XCB_GRAB_MODE_SYNC : XCB_GRAB_MODE_ASYNC;
    std::vector<xcb_void_cookie_t> cookies;
    for (const quint16 variant : variants) {
        cookies.push_back(xcb_grab_key_checked(m_connection, 0, m_root, uint16_t(grab->modifiers | variant), grab->keycode,
                                               XCB_GRAB_MODE_ASYNC, keyboardMode));
    }
    m_grab = grab;
    m_significantModifiers = map->significantModifiers();
    bool refused = false;
    for (size_t i = 0; i < cookies.size(); ++i) {
        const XcbPointer<xcb_generic_error_t> error(xcb_request_check(m_connection, cookies[i]));
        if (error)
            refused = true;
        else
            m_grabbedVariants.push_back(variants[i]);
    }
    if (!refused)
        return HotkeyRegistration::registered;
    releaseGrabs();
    return HotkeyRegistration::inUse;
}

void X11HotkeyRegistrar::releaseUnless(const X11KeyboardMap::Grab& old, const std::vector<quint16>& variants)
{
    for (const quint16 variant : variants) {
        const uint16_t modifiers = old.modifiers | variant;
        const bool retaken = m_grab && m_grab->keycode == old.keycode
            && std::any_of(m_grabbedVariants.begin(), m_grabbedVariants.end(),
                           [&](quint16 kept) { return (m_grab->modifiers | kept) == modifiers; });
        if (!retaken)
            xcb_ungrab_key(m_connection, old.keycode, m_root, modifiers);
    }
    xcb_flush(m_connection);
}

void X11HotkeyRegistrar::releaseGrabs()
{
    if (m_grab) {
        for (const quint16 variant : m_grabbedVariants)
            xcb_ungrab_key(m_connection, m_grab->keycode, m_root, uint16_t(m_grab->modifiers | variant));
        xcb_flush(m_connection);
    }
    m_grab.reset();
    m_grabbedVariants.clear();
    m_keyHeld = false;
}

bool X11HotkeyRegistrar::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    if (m_hold && m_hold->filter(message))
        return true;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
        handlePress(event);
    else if (m_combination && isKeymapChange(event))
        scheduleRegrab();
    // The hot key's press is never consumed: Qt takes its time as the user time, and a press
    // reported on the root window (the grab does not report to our own windows) reaches none of
    // our widgets.
    return false;
}

void X11HotkeyRegistrar::handlePress(const void* message)
{
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    if (press->event != m_root)
        return;
    const bool chord = m_combination && m_grab && press->detail == m_grab->keycode
        && (press->state & m_significantModifiers) == m_grab->modifiers;
    const bool newPress = chord && !m_keyHeld && m_pressed;
    // Qt applies a change of focus only after the batch of events it came with: the focus it names
    // here was never gained after the press, even when the app, busy starting, reads the press
    // after its window took the keyboard.
    if (newPress) {
        m_keyboardWasOurs = QGuiApplication::focusWindow() != nullptr;
        qCDebug(lcPlatform) << "The hot key was pressed; a window of ours had the keyboard:" << *m_keyboardWasOurs;
    }
    // The grab turned active (and, with a hold, froze the keyboard) with the press. The hold takes
    // the keyboard on from there; otherwise the grab ends, so that keys sent to the front window on
    // the user's behalf (the copy) reach it. A hold still handing keys over keeps its grab.
    const bool held = newPress && m_hold && m_hold->begin(press->detail, m_grab->modifiers, m_significantModifiers, *m_keyboardWasOurs);
    if (!held && !(m_hold && m_hold->ownsKeyboard())) {
        xcb_ungrab_keyboard(m_connection, press->time);
        xcb_flush(m_connection);
    }
    if (!newPress)
        return;
    m_keyHeld = true;
    watchUntilReleased();
    QPointer<X11HotkeyRegistrar> self(this);
    Platform::mainScheduler().post([self] {
        if (self && self->m_pressed)
            self->m_pressed();
    });
}

void X11HotkeyRegistrar::watchUntilReleased()
{
    QPointer<X11HotkeyRegistrar> self(this);
    Platform::mainScheduler().postAfter(releasePollInterval, [self] {
        if (!self || !self->m_keyHeld || !self->m_grab)
            return;
        if (self->isKeyDown(self->m_grab->keycode))
            self->watchUntilReleased();
        else
            self->m_keyHeld = false;
    });
}

bool X11HotkeyRegistrar::isKeyDown(quint8 keycode) const
{
    const XcbPointer<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr));
    return keymap && (keymap->keys[keycode / 8] & (1u << (keycode % 8)));
}

bool X11HotkeyRegistrar::isKeymapChange(const void* message) const
{
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY)
        return static_cast<const xcb_mapping_notify_event_t*>(message)->request != XCB_MAPPING_POINTER;
    // XKB events share one event code; the second byte tells their kind.
    const uint8_t xkbKind = static_cast<const uint8_t*>(message)[1];
    return m_xkbFirstEvent != 0 && type == m_xkbFirstEvent && (xkbKind == xkbNewKeyboardNotify || xkbKind == xkbMapNotify);
}

void X11HotkeyRegistrar::scheduleRegrab()
{
    // One layout switch sends several notifications: grab again once, after them.
    if (m_regrabPending)
        return;
    m_regrabPending = true;
    QPointer<X11HotkeyRegistrar> self(this);
    Platform::mainScheduler().post([self] {
        if (self)
            self->regrab();
    });
}

// The old grabs stay until the new ones are in: a press between a release and a grab would reach
// the program in front. The first key of another keyboard (a second one plugged in, a program
// typing for the user) brings such a notification, and the chord's key rarely moves with it.
void X11HotkeyRegistrar::regrab()
{
    m_regrabPending = false;
    if (!m_combination)
        return;
    const auto map = X11KeyboardMap::fromServer(m_connection);
    if (map && m_grab && map->grabFor(*m_combination) == m_grab && map->ignoredModifierVariants() == m_grabbedVariants)
        return;
    const std::optional<X11KeyboardMap::Grab> previous = std::exchange(m_grab, std::nullopt);
    const std::vector<quint16> previousVariants = std::exchange(m_grabbedVariants, {});
    const HotkeyRegistration result = grab(map);
    if (previous)
        releaseUnless(*previous, previousVariants);
    if (result == HotkeyRegistration::registered)
        return;
    unregisterHotkey();
    if (m_lost)
        m_lost(result);
}
