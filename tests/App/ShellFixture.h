#pragma once

#include "ManualScheduler.h"

#include <memory>

class ContentViewModel;
class InMemoryHotkeyRegistrar;

// The shell on in-memory platform services: settings, keyring, login item, pasteboard, workspace, trust, key events,
// hot keys, a main scheduler (manual, or Qt's event loop for tests on a real window manager) and history services
// without store. The view model, when made, is published in the application's slot and withdrawn again at the end.
class ShellFixture {
public:
    enum class Time { manual, real };
    explicit ShellFixture(Time time = Time::manual);
    ~ShellFixture();

    // Only with manual time.
    ManualScheduler& scheduler() { return *m_scheduler; }
    InMemoryHotkeyRegistrar& hotkeys() { return *m_hotkeys; }
    ContentViewModel& makeViewModel();

private:
    ManualScheduler* m_scheduler = nullptr;
    InMemoryHotkeyRegistrar* m_hotkeys = nullptr;
};
