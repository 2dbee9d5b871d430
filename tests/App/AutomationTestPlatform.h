/*
 * Constructing the struct puts in-memory services into the platform's slots, and the pointer
 * fields let a test steer and inspect the same objects that code under test reaches through
 * Platform. The user defaults are installed first and get no field here. There is no destructor,
 * so the services stay installed after the struct is gone.
 */
#pragma once

#include "InMemoryAccessibility.h"
#include "InMemoryKeyEvents.h"
#include "InMemoryPasteboard.h"
#include "InMemoryPrimarySelection.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryWorkspace.h"
#include "ManualClock.h"
#include "Platform/Platform.h"

#include <QCoreApplication>

// The in-memory platform of the capture and focus tests: an editor in front with a window, a
// clock that moves only when a test moves it. The objects stay owned by the platform.
struct AutomationTestPlatform {
    AutomationTestPlatform()
    {
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        accessibility = install<InMemoryAccessibility>(Platform::setAccessibility);
        accessibility->trusted = true;
        keyEvents = install<InMemoryKeyEvents>(Platform::setKeyEvents);
        pasteboard = install<InMemoryPasteboard>(Platform::setPasteboard);
        primary = install<InMemoryPrimarySelection>(Platform::setPrimarySelection);
        workspace = install<InMemoryWorkspace>(Platform::setWorkspace);
        clock = install<ManualClock>(Platform::setClock);
        workspace->frontmost = editor();
    }

    static RunningApplication editor()
    {
        RunningApplication application { "Editor", "org.example.Editor", "/usr/share/applications/org.example.Editor.desktop", 4242 };
        application.window = 0x400001;
        application.windowClass = QStringLiteral("Editor");
        application.windowTitle = QStringLiteral("notes.txt - Editor");
        return application;
    }
    // Has the test process's own pid, so code that compares pids takes it for the running program
    // itself, whereas editor() has the fixed pid 4242 and another window.
    static RunningApplication self()
    {
        RunningApplication application { "Quorvel", "", "/usr/bin/quorvel", QCoreApplication::applicationPid() };
        application.window = 0x600001;
        return application;
    }

    // The raw pointer is read before the move, because the unique_ptr is empty once the setter has
    // taken it. Callers name Fake, and Setter is deduced from the function they pass.
    template<typename Fake, typename Setter>
    static Fake* install(Setter setter)
    {
        auto object = std::make_unique<Fake>();
        Fake* result = object.get();
        setter(std::move(object));
        return result;
    }

    InMemoryAccessibility* accessibility;
    InMemoryKeyEvents* keyEvents;
    InMemoryPasteboard* pasteboard;
    InMemoryPrimarySelection* primary;
    InMemoryWorkspace* workspace;
    ManualClock* clock;
};
