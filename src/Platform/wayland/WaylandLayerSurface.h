#pragma once

#include <QRect>
#include <functional>

class QScreen;
struct wl_display;
struct wl_event_queue;
struct wl_output;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

// One shown window's surface given the layer role: anchored to the top-left corner of its output
// and held at a distance from it, so it sits exactly where the window's geometry says, above other
// programs' windows. Lives while the window shows: Qt makes a new surface at each show.
class WaylandLayerSurface {
public:
    enum class Layer { top, overlay };
    enum class Keyboard { none, onDemand };

    struct Target {
        wl_surface* surface;
        wl_output* output; // null: the compositor chooses
        QRect outputGeometry;
    };

    // Gives `target.surface` the role and waits for the compositor's first answer, which the surface
    // must have before its first picture; `closed` runs when the compositor takes the role back.
    WaylandLayerSurface(zwlr_layer_shell_v1* shell, wl_display* display, wl_event_queue* queue, const Target& target,
                        Layer layer, Keyboard keyboard, const QRect& geometry, std::function<void()> closed);
    ~WaylandLayerSurface();
    WaylandLayerSurface(const WaylandLayerSurface&) = delete;
    WaylandLayerSurface& operator=(const WaylandLayerSurface&) = delete;

    // Whether the compositor gave the role and answered.
    bool isConfigured() const { return m_configured; }
    Keyboard keyboard() const { return m_keyboard; }
    wl_surface* surface() const { return m_surface; }

    void setGeometry(const QRect& geometry);
    void setKeyboard(Keyboard keyboard);

private:
    static void configure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width, uint32_t height);
    static void close(void* data, zwlr_layer_surface_v1* surface);
    void applyGeometry(const QRect& geometry);
    void applyKeyboard();

    zwlr_layer_surface_v1* m_layerSurface = nullptr;
    wl_surface* m_surface;
    QRect m_outputGeometry;
    uint32_t m_version;
    Keyboard m_keyboard;
    bool m_configured = false;
    std::function<void()> m_closed;
};
