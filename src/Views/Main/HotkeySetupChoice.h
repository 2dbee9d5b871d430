#pragma once

#include "Model/GlobalHotkey.h"

#include <QString>
#include <optional>

// What the hot-key sheet shows for a chosen key and four modifier ticks: the hot key they make,
// the line that describes it and the notes that go with it.
struct HotkeySetupChoice {
    quint32 keyCode = GlobalHotkey::defaultKeyCode;
    bool useCommand = false;
    bool useOption = false;
    bool useControl = false;
    bool useShift = false;

    static HotkeySetupChoice from(const GlobalHotkey& hotkey);
    GlobalHotkey hotkey() const;

    QString selectedText() const;
    // "Select at least one modifier key." while no modifier is ticked; Save is off then.
    bool needsModifier() const { return !hotkey().isValid(); }
    // Ctrl+Shift+V is the terminals' paste key.
    bool takesTerminalPaste() const;
    // The refusal message while the choice is the hot key another program holds; empty otherwise.
    QString refusalText(const std::optional<GlobalHotkey>& refused, const QString& message) const;

    // Names the default in the order the "Selected:" line uses.
    static QString introText();
    static constexpr auto terminalText
        = "Terminals paste with Ctrl + Shift + V. While Quorvel uses it, they can't: pick another combination if you paste in a terminal.";
    static constexpr auto modifierWarningText = "Select at least one modifier key.";
};
