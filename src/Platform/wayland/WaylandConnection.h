#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;
struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;

// A connection of our own to the Wayland compositor, beside whatever Qt uses, for the protocols
// that serve programs like ours (a clipboard manager, a virtual keyboard, a window list). It works
// whether Qt runs on Wayland, on the X11 compatibility server or offscreen. Its events are read and
// dispatched on the main thread as they arrive. Main thread only.
class WaylandConnection : public QObject {
    Q_OBJECT
public:
    // Connects to $WAYLAND_DISPLAY, or to `socket` when given; `isConnected()` tells whether it worked.
    explicit WaylandConnection(const QString& socket = {});
    ~WaylandConnection() override;
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // The session's connection, made on first use and kept to the end of the process; null when
    // the session has no compositor to reach.
    static WaylandConnection* shared();

    bool isConnected() const { return m_display != nullptr; }
    wl_display* display() const { return m_display; }
    // The first seat; null when the compositor has none.
    wl_seat* seat() const { return m_seat; }
    // Whether the compositor offers the interface.
    bool offers(const wl_interface* interface) const;
    // A new binding of the interface, at most at `maxVersion` (the caller owns it); null where the
    // compositor does not offer it.
    template<typename Proxy>
    Proxy* bind(const wl_interface* interface, uint32_t maxVersion)
    {
        return static_cast<Proxy*>(bindGlobal(interface, maxVersion));
    }

    // Sends the requests made so far.
    void flush();
    // Sends the requests and waits until the compositor has answered them all, dispatching what came.
    bool roundtrip();

Q_SIGNALS:
    // The compositor went away or ended the connection; every object of it is dead.
    void lost();

private:
    struct Global {
        uint32_t name;
        QByteArray interface;
        uint32_t version;
    };

    void* bindGlobal(const wl_interface* interface, uint32_t maxVersion);
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, uint32_t name);
    void readEvents();
    void dispatchPending();
    void checkError();

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    QList<Global> m_globals;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
