#pragma once

#include "Platform/ManualScheduler.h"

#include <memory>

class InMemoryPasteboard;

// The shell on in-memory platform services: settings, pasteboard, workspace, a manual main
// scheduler and a clipboard manager without store.
class ShellFixture {
public:
    ShellFixture();
    ~ShellFixture();

    ManualScheduler& scheduler() { return *m_scheduler; }

private:
    ManualScheduler* m_scheduler = nullptr;
};
