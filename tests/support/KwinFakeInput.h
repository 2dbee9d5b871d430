#pragma once

#include "TestKeyboard.h"

#include <QPoint>

struct wl_display;
struct wl_proxy;

// The keyboard and mouse of a user at a headless KWin, which has no input devices: KWin's own
// fake-input protocol (what its remote-desktop portal uses), whose events take the same way as a
// real device's, through KWin's global shortcuts to the focused window. KWin offers the protocol
// only to the programs its desktop files name, or to all when started with
// KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 (scripts/with-kwin).
class KwinFakeInput : public TestKeyboard {
public:
    KwinFakeInput();
    ~KwinFakeInput() override;
    KwinFakeInput(const KwinFakeInput&) = delete;
    KwinFakeInput& operator=(const KwinFakeInput&) = delete;

    bool isReady() const { return m_input != nullptr; }
    // A left click at `at` (the screen's coordinates).
    bool click(const QPoint& at);

protected:
    bool key(quint32 code, bool down) override;
    bool flush() override;

private:
    static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void*, struct wl_registry*, uint32_t) { }

    wl_display* m_display = nullptr;
    wl_proxy* m_input = nullptr;
};
