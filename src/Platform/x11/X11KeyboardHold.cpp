#include "X11KeyboardHold.h"

#include "Xcb.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QGuiApplication>

#include <algorithm>

namespace {

// The high bit of an event's type marks one sent by a client (SendEvent).
constexpr uint8_t sentFlag = 0x80;

} // namespace

X11KeyboardHold::X11KeyboardHold()
    : m_connection(Xcb::qtConnection())
{
    if (m_connection)
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

X11KeyboardHold::~X11KeyboardHold()
{
    // After the application object is gone, so is its connection and with it the grab.
    if (m_phase != Phase::idle && m_connection && Xcb::qtConnection() == m_connection)
        letGo();
}

bool X11KeyboardHold::focusIsOurs() const
{
    const Xcb::Pointer<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (!focus)
        return false;
    const QList<QWindow*> windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [&](const QWindow* window) {
        return window->handle() && xcb_window_t(window->winId()) == focus->focus;
    });
}

bool X11KeyboardHold::begin(quint8 keycode, quint16 modifiers, quint16 significant, bool keyboardWasOurs)
{
    // With one of our windows in front, what is typed next reaches it anyway. One that took the
    // keyboard after the press (the app was starting) does not count: the keys are for the grab.
    if (!m_connection || m_phase != Phase::idle || (keyboardWasOurs && focusIsOurs()))
        return false;
    m_chordKey = keycode;
    m_chordModifiers = modifiers;
    m_significant = significant;
    m_staleModifiers = modifiers;
    m_chordReleased = false;
    m_down.reset();
    m_held.clear();
    // Keys of an earlier hand-over that timed out never come back: their count must not carry over.
    m_pendingEchoes = 0;
    m_target.clear();
    m_targetId = XCB_WINDOW_NONE;
    if (!grabKeyboard()) {
        letGo();
        return false;
    }
    m_phase = Phase::holding;
    startDeadline(patience);
    return true;
}

bool X11KeyboardHold::grabKeyboard()
{
    // Not owner events: every key goes to the root window's report, whichever window has the focus.
    const Xcb::Pointer<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
        m_connection,
        xcb_grab_keyboard(m_connection, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void X11KeyboardHold::letGo()
{
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
}

void X11KeyboardHold::startDeadline(std::chrono::milliseconds after)
{
    const int generation = ++m_generation;
    Platform::mainScheduler().postAfter(after, [self = QPointer(this), generation] {
        if (!self || self->m_generation != generation)
            return;
        if (self->m_phase == Phase::holding) {
            self->release();
        } else if (self->m_phase == Phase::handingOver) {
            // A key sent to a window that went away never comes back.
            self->m_phase = Phase::idle;
            self->letGo();
        }
    });
}

void X11KeyboardHold::release()
{
    if (m_phase != Phase::holding)
        return;
    // Keys already reported but not yet read come after the ungrab: they go to the same window.
    QWindow* window = QGuiApplication::focusWindow();
    m_target = window;
    m_targetId = window ? xcb_window_t(window->winId()) : xcb_window_t(XCB_WINDOW_NONE);
    if (!window || m_held.empty()) {
        m_held.clear();
        m_phase = Phase::idle;
        ++m_generation;
        letGo();
        return;
    }
    m_phase = Phase::handingOver;
    startDeadline(handOverPatience);
    for (const xcb_key_press_event_t& key : m_held)
        sendToTarget(key);
    m_held.clear();
    xcb_flush(m_connection);
}

void X11KeyboardHold::sendToTarget(xcb_key_press_event_t key)
{
    key.event = m_targetId;
    key.child = XCB_WINDOW_NONE;
    key.same_screen = 1;
    // An empty mask sends it to the client that made the window: us.
    xcb_send_event(m_connection, 0, m_targetId, 0, reinterpret_cast<const char*>(&key));
    ++m_pendingEchoes;
}

void X11KeyboardHold::echoArrived()
{
    if (--m_pendingEchoes > 0)
        return;
    m_phase = Phase::idle;
    ++m_generation;
    letGo();
}

void X11KeyboardHold::letThrough(const std::function<void()>& send)
{
    if (m_phase != Phase::holding)
        return;
    // No other client's request comes between: a key faked by another program (xdotool) cannot
    // reach the front program, nor combine with our Control.
    xcb_grab_server(m_connection);
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    send();
    const bool taken = grabKeyboard();
    xcb_ungrab_server(m_connection);
    xcb_flush(m_connection);
    if (!taken)
        qWarning("the keyboard could not be held again after a synthetic key; keys typed now reach the front program");
}

bool X11KeyboardHold::isChord(const xcb_key_press_event_t& key) const
{
    return key.detail == m_chordKey && (key.state & m_significant) == m_chordModifiers;
}

bool X11KeyboardHold::keep(xcb_key_press_event_t& key)
{
    const bool press = (key.response_type & ~sentFlag) == XCB_KEY_PRESS;
    if (press && isChord(key))
        return false;
    if (!press && !m_down[key.detail])
        return false;
    m_down[key.detail] = press;
    // A modifier the state no longer shows was let go: pressed again later, it is the user's.
    m_staleModifiers &= key.state;
    key.state &= ~m_staleModifiers;
    return true;
}

bool X11KeyboardHold::deliverLate(xcb_key_press_event_t& key)
{
    if (!m_target || !keep(key))
        return false;
    key.event = m_targetId;
    key.child = XCB_WINDOW_NONE;
    // Read with the state it carries, as the sent ones are.
    key.response_type |= sentFlag;
    return false;
}

bool X11KeyboardHold::filter(void* message)
{
    if (!m_connection)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & ~sentFlag;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events share one layout.
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    if ((event->response_type & sentFlag) && m_phase == Phase::handingOver && key->event == m_targetId) {
        echoArrived();
        return false;
    }
    if (key->event != m_root)
        return false;
    switch (m_phase) {
    case Phase::holding:
        // The chord pressed anew (not its auto-repeat) is a press of its own: the keys so far
        // go where ours are, and the hot key takes it from there.
        if (type == XCB_KEY_PRESS && isChord(*key) && m_chordReleased) {
            release();
            return false;
        }
        m_chordReleased = m_chordReleased || (type == XCB_KEY_RELEASE && key->detail == m_chordKey);
        if (keep(*key))
            m_held.push_back(*key);
        return true;
    case Phase::handingOver:
        // Typed while the held keys travel: it goes after them.
        if (keep(*key)) {
            sendToTarget(*key);
            xcb_flush(m_connection);
        }
        return true;
    case Phase::idle:
        return deliverLate(*key);
    }
    return false;
}
