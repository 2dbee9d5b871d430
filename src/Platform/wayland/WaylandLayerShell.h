#pragma once

#include "WaylandLayerSurface.h"

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>

class QWindow;
struct wl_array;
struct wl_keyboard;
struct wl_registry;
struct wl_seat;
struct wl_surface;

// Our own windows as layers of the desktop (the wlr-layer-shell protocol of wlroots compositors and
// KWin), on Qt's own connection: a window added here is shown where its geometry says, above other
// programs' windows, where Wayland otherwise lets only the compositor place windows. Qt is told to
// give it no window role of its own (it bypasses the window manager), and each time it shows, its
// surface gets the layer role before its first picture. The dialogs, menus and tooltips that belong
// to such a window become layers above it, or they would open beneath it; every other window stays
// a normal one. Main thread only.
class WaylandLayerShell : public QObject {
    Q_OBJECT
public:
    // Before the application object: where the compositor offers the layer shell, tells Qt to keep
    // the positions windows are given and to leave the role of windows that bypass the window
    // manager to us. Qt reads the first at its start.
    static void prepareProcess();
    // The session's layer shell: null unless the process was prepared, Qt runs on Wayland and the
    // compositor offers the layer shell.
    static WaylandLayerShell* shared();
    ~WaylandLayerShell() override;

    // Call before the window first shows.
    void addWindow(QWindow* window);
    bool isLayered(const QWindow* window) const;
    // The window takes the keyboard, now or when it next shows, from the other windows added here; a
    // click on it does the same. A window shown without it leaves the keyboard where it is.
    void giveKeyboard(QWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Layered {
        QPointer<QWindow> window;
        bool owned; // added, rather than belonging to an added window
        WaylandLayerSurface::Keyboard keyboard;
        std::unique_ptr<WaylandLayerSurface> surface;
        QMetaObject::Connection hiding;
        QMetaObject::Connection destroyed;
    };

    WaylandLayerShell();
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, uint32_t name);

    void windowShowing(QObject* watched);
    void add(QWindow* window, bool owned, WaylandLayerSurface::Keyboard keyboard);
    void attach(Layered& layered);
    void releaseKeyboard();
    void takeKeyboardOnceShown(QWindow* window);
    void handOverKeyboard(QWindow* window);
    void setKeyboard(Layered& layered, WaylandLayerSurface::Keyboard keyboard);
    bool holdsKeyboard(wl_surface* surface) const;
    void keyboardLeft(wl_surface* surface);
    void keyboardEntered(wl_surface* surface);
    static void seatCapabilities(void* data, wl_seat* seat, uint32_t capabilities);
    static void seatName(void*, wl_seat*, const char*) { }
    static void keymap(void* data, wl_keyboard* keyboard, uint32_t format, int32_t fd, uint32_t size);
    static void enter(void* data, wl_keyboard* keyboard, uint32_t serial, wl_surface* surface, wl_array* keys);
    static void leave(void* data, wl_keyboard* keyboard, uint32_t serial, wl_surface* surface);
    static void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) { }
    static void modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { }
    static void repeatInfo(void*, wl_keyboard*, int32_t, int32_t) { }
    void windowGone(QWindow* window);
    Layered* find(const QWindow* window);
    const Layered* find(const QWindow* window) const;
    QWindow* layeredOwner(QWindow* window) const;

    struct wl_display* m_display = nullptr;
    struct wl_event_queue* m_queue = nullptr;
    struct wl_display* m_wrapper = nullptr;
    wl_registry* m_registry = nullptr;
    struct zwlr_layer_shell_v1* m_shell = nullptr;
    // The seat's keyboard as it comes to and leaves our surfaces, beside Qt's.
    wl_seat* m_seat = nullptr;
    wl_keyboard* m_keyboard = nullptr;
    // The surface of ours with the keyboard, and a panel holding it that lost it in the burst of
    // events being handled.
    wl_surface* m_focus = nullptr;
    wl_surface* m_left = nullptr;
    // A window that opens to take the keyboard: ours hold it until its first frame.
    QPointer<QWindow> m_takingKeyboard;
    std::map<const QWindow*, Layered> m_windows;
};
