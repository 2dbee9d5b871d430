/*
 * Converts between a hot key, whose modifiers share one bit mask, and the separate key and tick
 * values that the sheet's controls hold. from() splits the mask and hotkey() joins it again; the
 * text and checks for the current choice go through hotkey(), so they judge the same chord that
 * Save hands on.
 */
#include "HotkeySetupChoice.h"

HotkeySetupChoice HotkeySetupChoice::from(const GlobalHotkey& hotkey)
{
    return { hotkey.keyCode, (hotkey.modifiers & GlobalHotkey::commandMask) != 0,
             (hotkey.modifiers & GlobalHotkey::optionMask) != 0, (hotkey.modifiers & GlobalHotkey::controlMask) != 0,
             (hotkey.modifiers & GlobalHotkey::shiftMask) != 0 };
}

GlobalHotkey HotkeySetupChoice::hotkey() const
{
    quint32 modifiers = 0;
    if (useCommand)
        modifiers |= GlobalHotkey::commandMask;
    if (useOption)
        modifiers |= GlobalHotkey::optionMask;
    if (useControl)
        modifiers |= GlobalHotkey::controlMask;
    if (useShift)
        modifiers |= GlobalHotkey::shiftMask;
    return { keyCode, modifiers };
}

QString HotkeySetupChoice::introText()
{
    // Kept on one line: a chord cut after "Ctrl +" reads as two.
    return QStringLiteral("Use this shortcut to open Quorvel and grab selected text. Default is ")
        + GlobalHotkey().displayString().replace(QLatin1Char(' '), QChar::Nbsp) + QLatin1Char('.');
}

QString HotkeySetupChoice::selectedText() const
{
    return QStringLiteral("Selected: ") + hotkey().displayString();
}

// The default hot key stands for the terminals' paste chord here, so a new default would change
// this answer too.
bool HotkeySetupChoice::takesTerminalPaste() const { return hotkey() == GlobalHotkey(); }

QString HotkeySetupChoice::refusalText(const std::optional<GlobalHotkey>& refused, const QString& message) const
{
    return refused && *refused == hotkey() ? message : QString();
}
