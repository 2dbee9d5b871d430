#include "WaylandLayerShell.h"

#include <wayland-client.h>
// The protocol names a parameter `namespace`.
#define namespace layerNamespace
#include "wayland/wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

constexpr uint32_t highestVersion = 4;
constexpr uint32_t seatVersion = 4;

QPlatformNativeInterface* native() { return QGuiApplication::platformNativeInterface(); }

bool isPopup(const QWindow* window) { return window->type() == Qt::Popup || window->type() == Qt::ToolTip; }

bool& prepared()
{
    static bool done = false;
    return done;
}

void listLayerShell(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
        *static_cast<bool*>(data) = true;
}

void ignoreRemoval(void*, wl_registry*, uint32_t) { }

// Asked on a short connection of its own, as Qt's does not exist yet.
bool compositorOffersLayerShell()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    static const wl_registry_listener listener { &listLayerShell, &ignoreRemoval };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offered);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
}

} // namespace

void WaylandLayerShell::prepareProcess()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !compositorOffersLayerShell())
        return;
    // Qt otherwise puts every top-level window at its screen's corner, whatever it was given.
    qputenv("QT_WAYLAND_DISABLE_FIXED_POSITIONS", "1");
    // Qt then gives a window that bypasses the window manager a bare surface, for us to give a role.
    qputenv("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT", "1");
    prepared() = true;
}

WaylandLayerShell* WaylandLayerShell::shared()
{
    // Kept to the end of the process: Qt's connection goes with the application.
    static WaylandLayerShell* const shell = []() -> WaylandLayerShell* {
        if (!prepared() || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            return nullptr;
        std::unique_ptr<WaylandLayerShell> made(new WaylandLayerShell);
        return made->m_shell ? made.release() : nullptr;
    }();
    return shell;
}

WaylandLayerShell::WaylandLayerShell()
{
    m_display = static_cast<wl_display*>(native()->nativeResourceForIntegration("wl_display"));
    if (!m_display)
        return;
    m_queue = wl_display_create_queue(m_display);
    m_wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(m_display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(m_wrapper), m_queue);
    m_registry = wl_display_get_registry(m_wrapper);
    static const wl_registry_listener listener { &WaylandLayerShell::global, &WaylandLayerShell::globalRemove };
    wl_registry_add_listener(m_registry, &listener, this);
    wl_display_roundtrip_queue(m_display, m_queue);
    if (m_shell)
        qApp->installEventFilter(this);
}

WaylandLayerShell::~WaylandLayerShell()
{
    m_windows.clear();
    if (m_keyboard)
        wl_keyboard_release(m_keyboard);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_shell)
        zwlr_layer_shell_v1_destroy(m_shell);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_wrapper)
        wl_proxy_wrapper_destroy(m_wrapper);
    if (m_queue)
        wl_event_queue_destroy(m_queue);
}

void WaylandLayerShell::global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                               uint32_t version)
{
    auto* self = static_cast<WaylandLayerShell*>(data);
    if (!self->m_seat && std::strcmp(interface, wl_seat_interface.name) == 0 && version >= seatVersion) {
        self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, seatVersion));
        static const wl_seat_listener listener { &WaylandLayerShell::seatCapabilities, &WaylandLayerShell::seatName };
        wl_seat_add_listener(self->m_seat, &listener, self);
        // Its events come with Qt's own, as the keyboard may come and go at any time.
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(self->m_seat), nullptr);
    }
    if (self->m_shell || std::strcmp(interface, zwlr_layer_shell_v1_interface.name) != 0)
        return;
    self->m_shell = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, highestVersion)));
}

void WaylandLayerShell::seatCapabilities(void* data, wl_seat* seat, uint32_t capabilities)
{
    auto* self = static_cast<WaylandLayerShell*>(data);
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (keyboard && !self->m_keyboard) {
        self->m_keyboard = wl_seat_get_keyboard(seat);
        static const wl_keyboard_listener listener { &WaylandLayerShell::keymap,    &WaylandLayerShell::enter,
                                                     &WaylandLayerShell::leave,     &WaylandLayerShell::key,
                                                     &WaylandLayerShell::modifiers, &WaylandLayerShell::repeatInfo };
        wl_keyboard_add_listener(self->m_keyboard, &listener, self);
    } else if (!keyboard && self->m_keyboard) {
        wl_keyboard_release(self->m_keyboard);
        self->m_keyboard = nullptr;
    }
}

void WaylandLayerShell::keymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }

void WaylandLayerShell::enter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*)
{
    static_cast<WaylandLayerShell*>(data)->keyboardEntered(surface);
}

void WaylandLayerShell::leave(void* data, wl_keyboard*, uint32_t, wl_surface* surface)
{
    static_cast<WaylandLayerShell*>(data)->keyboardLeft(surface);
}

bool WaylandLayerShell::holdsKeyboard(wl_surface* surface) const
{
    return surface && std::any_of(m_windows.begin(), m_windows.end(), [surface](const auto& entry) {
        return entry.second.surface && entry.second.surface->surface() == surface
            && entry.second.keyboard == WaylandLayerSurface::Keyboard::onDemand;
    });
}

// A click on another window while a panel holds the keyboard: sway 1.7 hands the keyboard to that
// window and at once back to the panel, which keeps it for as long as it shows. Seen as the
// keyboard leaving the panel and ending up with it again (or with none of ours, where the
// compositor lets it go), the panels let it go; the keyboard ending up in another window of ours
// is a move between our windows. Judged once the compositor's burst of events has been handled.
void WaylandLayerShell::keyboardLeft(wl_surface* surface)
{
    if (surface == m_focus)
        m_focus = nullptr;
    if (!holdsKeyboard(surface) || m_left)
        return;
    m_left = surface;
    QMetaObject::invokeMethod(this, [this] {
        const bool backOrGone = !m_focus || m_focus == m_left;
        m_left = nullptr;
        if (backOrGone)
            releaseKeyboard();
    }, Qt::QueuedConnection);
}

void WaylandLayerShell::keyboardEntered(wl_surface* surface) { m_focus = surface; }

void WaylandLayerShell::globalRemove(void*, wl_registry*, uint32_t) { }

void WaylandLayerShell::addWindow(QWindow* window)
{
    add(window, true, WaylandLayerSurface::Keyboard::none);
}

void WaylandLayerShell::add(QWindow* window, bool owned, WaylandLayerSurface::Keyboard keyboard)
{
    // Told before Qt takes the surface away, so the role goes first.
    auto hiding = connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        if (!visible)
            windowGone(window);
    });
    auto destroyed = connect(window, &QObject::destroyed, this, [this, window] { m_windows.erase(window); });
    m_windows[window] = Layered { window, owned, keyboard, nullptr, hiding, destroyed };
    window->setFlag(Qt::BypassWindowManagerHint);
}

bool WaylandLayerShell::isLayered(const QWindow* window) const { return find(window) != nullptr; }

// Compositors give the keyboard to one of the layers that may take it: sway 1.7 to the oldest,
// KWin to any. So the window asked for is the only panel that may; the others let it go after it
// may take it, and the keyboard moves in one step.
void WaylandLayerShell::giveKeyboard(QWindow* window)
{
    Layered* layered = find(window);
    if (!layered)
        return;
    setKeyboard(*layered, WaylandLayerSurface::Keyboard::onDemand);
    if (layered->surface)
        handOverKeyboard(window);
    else
        m_takingKeyboard = window;
}

// A panel that lets the keyboard go before the window taking it is on screen gives it to the
// program in front meanwhile, where a key typed then lands. Requests reach the compositor in order:
// sent after the window's first frame, the let-go finds that window mapped.
void WaylandLayerShell::takeKeyboardOnceShown(QWindow* window)
{
    if (window != m_takingKeyboard)
        return;
    QMetaObject::invokeMethod(this, [this, window = QPointer<QWindow>(window)] {
        if (window && window == m_takingKeyboard)
            handOverKeyboard(window);
    }, Qt::QueuedConnection);
}

void WaylandLayerShell::handOverKeyboard(QWindow* window)
{
    m_takingKeyboard = nullptr;
    const Layered* layered = find(window);
    if (!layered) {
        releaseKeyboard();
        return;
    }
    for (auto& [other, each] : m_windows) {
        if (each.owned && &each != layered)
            setKeyboard(each, WaylandLayerSurface::Keyboard::none);
    }
}

void WaylandLayerShell::setKeyboard(Layered& layered, WaylandLayerSurface::Keyboard keyboard)
{
    layered.keyboard = keyboard;
    if (layered.surface)
        layered.surface->setKeyboard(keyboard);
}

bool WaylandLayerShell::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        windowShowing(watched);
        break;
    case QEvent::Expose:
        if (auto* window = qobject_cast<QWindow*>(watched); window && window->isVisible()) {
            if (Layered* layered = find(window); layered && !layered->surface)
                attach(*layered);
            takeKeyboardOnceShown(window);
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (Layered* layered = find(qobject_cast<QWindow*>(watched)); layered && layered->surface)
            layered->surface->setGeometry(layered->window->geometry());
        break;
    case QEvent::MouseButtonPress:
        if (Layered* layered = find(qobject_cast<QWindow*>(watched)); layered && !isPopup(layered->window))
            giveKeyboard(layered->window);
        break;
    case QEvent::Hide:
        if (auto* window = qobject_cast<QWindow*>(watched))
            windowGone(window);
        break;
    default:
        break;
    }
    return false;
}

// Sent before Qt makes the window's surface: the flag decides whether Qt gives it a role itself.
void WaylandLayerShell::windowShowing(QObject* watched)
{
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window)
        return;
    if (find(window)) {
        window->setFlag(Qt::BypassWindowManagerHint);
    } else if (layeredOwner(window)) {
        add(window, false, isPopup(window) ? WaylandLayerSurface::Keyboard::none : WaylandLayerSurface::Keyboard::onDemand);
    } else if (!isPopup(window)) {
        m_takingKeyboard = window;
    }
}

// Some compositors (sway 1.7) keep the keyboard on a layer that takes it for as long as it shows:
// another window of ours that opens, a normal one, would never get it.
void WaylandLayerShell::releaseKeyboard()
{
    for (auto& [window, layered] : m_windows)
        setKeyboard(layered, WaylandLayerSurface::Keyboard::none);
}

// The window's dialogs, menus and tooltips name it as their transient parent; a popup without one
// belongs to the window with the focus, as Qt takes it.
QWindow* WaylandLayerShell::layeredOwner(QWindow* window) const
{
    for (QWindow* parent = window->transientParent(); parent; parent = parent->transientParent()) {
        if (find(parent))
            return parent;
    }
    QWindow* focus = QGuiApplication::focusWindow();
    return isPopup(window) && !window->transientParent() && focus != window && find(focus) ? focus : nullptr;
}

void WaylandLayerShell::attach(Layered& layered)
{
    QWindow* window = layered.window;
    auto* surface = static_cast<wl_surface*>(native()->nativeResourceForWindow("surface", window));
    if (!surface)
        return;
    const QRect geometry = window->geometry();
    QScreen* screen = QGuiApplication::screenAt(geometry.center());
    if (!screen)
        screen = window->screen();
    const WaylandLayerSurface::Target target {
        surface, screen ? static_cast<wl_output*>(native()->nativeResourceForScreen("output", screen)) : nullptr,
        screen ? screen->geometry() : QRect()
    };
    const auto level = layered.owned ? WaylandLayerSurface::Layer::top : WaylandLayerSurface::Layer::overlay;
    // The compositor takes the role back when the output goes: the window closes as if asked to.
    QPointer<QWindow> closing(window);
    layered.surface = std::make_unique<WaylandLayerSurface>(m_shell, m_display, m_queue, target, level,
                                                            layered.keyboard, geometry, [closing] {
        QMetaObject::invokeMethod(qApp, [closing] {
            if (closing)
                closing->close();
        }, Qt::QueuedConnection);
    });
}

void WaylandLayerShell::windowGone(QWindow* window)
{
    if (window == m_takingKeyboard)
        m_takingKeyboard = nullptr;
    Layered* layered = find(window);
    if (!layered)
        return;
    if (!layered->owned) {
        disconnect(layered->hiding);
        disconnect(layered->destroyed);
        m_windows.erase(window);
        return;
    }
    layered->surface.reset();
    // A panel shown again later without being asked to take the keyboard leaves it where it is.
    layered->keyboard = WaylandLayerSurface::Keyboard::none;
}

WaylandLayerShell::Layered* WaylandLayerShell::find(const QWindow* window)
{
    const auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}

const WaylandLayerShell::Layered* WaylandLayerShell::find(const QWindow* window) const
{
    const auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}
