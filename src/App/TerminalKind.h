#pragma once

#include <QString>
#include <optional>

// How a terminal emulator copies: Ctrl+C there interrupts the running program instead.
enum class TerminalKind {
    None,
    // Copies on Ctrl+Shift+C (GNOME Terminal, Konsole, kitty, …).
    CopyShortcut,
    // Has no copy key at all (xterm: Ctrl+Shift+C sends ^C); its selection is the PRIMARY one.
    NoCopyShortcut,
};

// The kind of a window by its class (WM_CLASS) and, when known, its focused element's role
// ("AXTerminal"): an unknown class with a terminal role is taken to copy on Ctrl+Shift+C.
TerminalKind terminalKindOf(const QString& windowClass, const std::optional<QString>& role);
