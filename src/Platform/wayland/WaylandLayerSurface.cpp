/*
 * Gives a window's surface the layer role and afterwards changes its place and keyboard mode
 * through requests that each end in a commit. The constructor sends the complete first state and
 * blocks until the compositor answers through configure() or close(). From then on both callbacks
 * arrive on the default queue. A close leaves m_layerSurface null, which turns the setters into
 * no-ops.
 */
#include "WaylandLayerSurface.h"

#include <wayland-client.h>
// The protocol names a parameter `namespace`.
#define namespace layerNamespace
#include "wayland/wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

#include <QPoint>

namespace {

constexpr uint32_t onDemandVersion = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND_SINCE_VERSION;

} // namespace

WaylandLayerSurface::WaylandLayerSurface(zwlr_layer_shell_v1* shell, wl_display* display, wl_event_queue* queue,
                                         const Target& target, Layer layer, Keyboard keyboard, const QRect& geometry,
                                         std::function<void()> closed)
    : m_surface(target.surface)
    , m_outputGeometry(target.outputGeometry)
    , m_version(zwlr_layer_shell_v1_get_version(shell))
    , m_keyboard(keyboard)
    , m_closed(std::move(closed))
{
    m_layerSurface = zwlr_layer_shell_v1_get_layer_surface(
        shell, m_surface, target.output,
        layer == Layer::top ? ZWLR_LAYER_SHELL_V1_LAYER_TOP : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "quorvel");
    // The first answer is awaited on a queue of our own, without running Qt's handlers in between.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(m_layerSurface), queue);
    // Static because libwayland keeps the pointer to the table, not a copy of it.
    static const zwlr_layer_surface_v1_listener listener { &WaylandLayerSurface::configure, &WaylandLayerSurface::close };
    zwlr_layer_surface_v1_add_listener(m_layerSurface, &listener, this);
    zwlr_layer_surface_v1_set_anchor(m_layerSurface,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    // Placed from the output's edges, whatever bars reserve.
    zwlr_layer_surface_v1_set_exclusive_zone(m_layerSurface, -1);
    applyKeyboard();
    applyGeometry(geometry);
    // Size, anchor, margin and keyboard mode are pending until a commit, and this first one, made
    // without a buffer, is what prompts the compositor to configure.
    wl_surface_commit(m_surface);
    // Ends on configure(), on close(), which nulls the pointer, or on a connection error, where
    // the call returns -1. A close here runs m_closed before the constructor has returned.
    while (!m_configured && m_layerSurface && wl_display_roundtrip_queue(display, queue) > 0) {
    }
    // Later answers are handled with Qt's own events.
    if (m_layerSurface)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(m_layerSurface), nullptr);
}

WaylandLayerSurface::~WaylandLayerSurface()
{
    // Null after close(), which has destroyed the role object already. The wl_surface itself is
    // left alone.
    if (m_layerSurface)
        zwlr_layer_surface_v1_destroy(m_layerSurface);
}

void WaylandLayerSurface::setGeometry(const QRect& geometry)
{
    if (!m_layerSurface)
        return;
    applyGeometry(geometry);
    wl_surface_commit(m_surface);
}

void WaylandLayerSurface::setKeyboard(Keyboard keyboard)
{
    // An unchanged mode costs no commit.
    if (!m_layerSurface || keyboard == m_keyboard)
        return;
    m_keyboard = keyboard;
    applyKeyboard();
    wl_surface_commit(m_surface);
}

void WaylandLayerSurface::applyGeometry(const QRect& geometry)
{
    // Margins count from the output's corner, geometry from the desktop's: a window at (2000, 50)
    // on an output at (1920, 0) gets left 80 and top 50.
    const QPoint margins = geometry.topLeft() - m_outputGeometry.topLeft();
    // A size of 0 would ask the compositor to choose, which the protocol refuses for a surface
    // anchored to two adjacent edges only; a negative one would wrap to a huge unsigned value.
    zwlr_layer_surface_v1_set_size(m_layerSurface, uint32_t(std::max(1, geometry.width())),
                                   uint32_t(std::max(1, geometry.height())));
    zwlr_layer_surface_v1_set_margin(m_layerSurface, margins.y(), 0, 0, margins.x());
}

void WaylandLayerSurface::applyKeyboard()
{
    // Before on-demand the protocol knew only "takes the keyboard", which holds it while shown.
    uint32_t interactivity = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
    if (m_keyboard == Keyboard::onDemand) {
        interactivity = m_version >= onDemandVersion ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                                                     : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
    }
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layerSurface, interactivity);
}

void WaylandLayerSurface::configure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t, uint32_t)
{
    auto* self = static_cast<WaylandLayerSurface*>(data);
    // Each configure must be acknowledged before the next picture is committed. The size it
    // suggests is ignored, since the window's geometry decides.
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    self->m_configured = true;
}

void WaylandLayerSurface::close(void* data, zwlr_layer_surface_v1* surface)
{
    auto* self = static_cast<WaylandLayerSurface*>(data);
    zwlr_layer_surface_v1_destroy(surface);
    // Cleared before the callback runs, so that a setter called from it does nothing.
    self->m_layerSurface = nullptr;
    if (self->m_closed)
        self->m_closed();
}
