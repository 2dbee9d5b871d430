#pragma once

#include <QPoint>
#include <QString>

struct wl_display;
struct wl_proxy;

// The keyboard and mouse of a user at a headless KWin, which has no input devices: KWin's own
// fake-input protocol (what its remote-desktop portal uses), whose events take the same way as a
// real device's, through KWin's global shortcuts to the focused window. KWin offers the protocol
// only to the programs its desktop files name, or to all when started with
// KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 (scripts/with-kwin).
class KwinFakeInput {
public:
    KwinFakeInput();
    ~KwinFakeInput();
    KwinFakeInput(const KwinFakeInput&) = delete;
    KwinFakeInput& operator=(const KwinFakeInput&) = delete;

    bool isReady() const { return m_input != nullptr; }
    // Presses and releases keys as xdotool names them ("ctrl+shift+v", "Return"; several, one
    // after another, when separated by spaces).
    bool press(const QString& keys);
    // Keys held down or let go one at a time ("ctrl+shift"), for a user who keeps holding them.
    bool hold(const QString& keys);
    bool release(const QString& keys);
    // A left click at `at` (the screen's coordinates).
    bool click(const QPoint& at);

private:
    bool send(const QString& keys, bool down);
    void key(quint32 code, bool down);
    bool flush();
    static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void*, struct wl_registry*, uint32_t) { }

    wl_display* m_display = nullptr;
    wl_proxy* m_input = nullptr;
};
