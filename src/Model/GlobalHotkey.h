#pragma once

#include <QKeyCombination>
#include <QString>
#include <QtGlobal>
#include <vector>

// The global hot key: a macOS virtual key code with a Carbon modifier mask. The X11 back end
// translates both; the stored form stays the same on every platform.
struct GlobalHotkey {
    quint32 keyCode = defaultKeyCode;
    quint32 modifiers = defaultModifiers;

    static constexpr quint32 commandMask = 0x100;
    static constexpr quint32 shiftMask = 0x200;
    static constexpr quint32 optionMask = 0x800;
    static constexpr quint32 controlMask = 0x1000;
    static constexpr quint32 allowedModifiers = 0x1B00;
    static constexpr quint32 defaultKeyCode = 9; // V
    static constexpr quint32 defaultModifiers = commandMask | shiftMask;
    // Where the session lets no program take a key combination (Wayland without a shortcut service).
    static constexpr auto desktopShortcutText
        = "This desktop does not let programs set a global shortcut. In the desktop's keyboard settings, add a custom shortcut that runs: quorvel --hotkey";

    struct Key {
        quint32 keyCode;
        const char* name;
    };
    // Letters A to Z, then the digits 0 to 9: the order of every key list shown to the user.
    static const std::vector<Key>& supportedKeys();
    static bool isSupportedKeyCode(quint32 keyCode);

    bool isValid() const;
    GlobalHotkey normalized() const;
    QString keyName() const;
    QString displayString() const;
    // Qt's names of the combination: Command is Control, Option is Alt, Control is Meta.
    // Qt::Key_unknown for a key outside the table.
    QKeyCombination keyCombination() const;

    friend bool operator==(const GlobalHotkey&, const GlobalHotkey&) = default;
};
