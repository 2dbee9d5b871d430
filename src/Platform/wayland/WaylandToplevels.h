#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

class WaylandConnection;
struct wl_array;
struct wl_output;
struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;

// The compositor's list of every program's windows (the wlroots foreign-toplevel protocol, which
// sway and other wlroots compositors offer; KWin and GNOME do not): each with its application id
// and title, which one is active, and a way to ask for one to be activated. Kept up to date from
// the compositor's events. Main thread only.
class WaylandToplevels : public QObject {
    Q_OBJECT
public:
    struct Toplevel {
        // Ours, unique for the run (the protocol's objects have no stable name).
        quint32 id = 0;
        QString appId;
        QString title;
        bool activated = false;
    };

    explicit WaylandToplevels(WaylandConnection& connection);
    ~WaylandToplevels() override;
    WaylandToplevels(const WaylandToplevels&) = delete;
    WaylandToplevels& operator=(const WaylandToplevels&) = delete;

    // The session's list; null where the session or its compositor has none.
    static WaylandToplevels* shared();

    bool isAvailable() const { return m_manager != nullptr; }
    // The active window; none while no window is.
    std::optional<Toplevel> active() const;
    // Asks the compositor to activate the window; false when it is gone.
    bool activate(quint32 id);

Q_SIGNALS:
    // Another window became active, or the active one changed its title or closed.
    void activeChanged();

private:
    struct Entry {
        Toplevel current;
        Toplevel pending;
    };

    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1* manager, zwlr_foreign_toplevel_handle_v1* handle);
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager);
    static void title(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title);
    static void appId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId);
    static void outputEnter(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_output* output);
    static void outputLeave(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_output* output);
    static void state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states);
    static void done(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    static void parent(void* data, zwlr_foreign_toplevel_handle_v1* handle, zwlr_foreign_toplevel_handle_v1* parent);

    WaylandConnection& m_connection;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    QHash<zwlr_foreign_toplevel_handle_v1*, Entry> m_toplevels;
    quint32 m_nextId = 1;
};
