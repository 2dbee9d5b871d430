#pragma once

#include <QKeyCombination>
#include <QString>
#include <functional>
#include <optional>

enum class HotkeyRegistration {
    registered,
    // Another program holds the combination.
    inUse,
    // The keyboard has no key or no modifier for it.
    notOnKeyboard,
    // The session offers no global hot keys (no X11 display).
    unsupported,
    // The desktop's shortcut service declined it or bound it to no key; the user can set the key
    // in the desktop's shortcut settings.
    notBoundByDesktop,
};

// Registers one system-wide key combination. Qt's convention names the keys: Control, Shift, Alt
// and Meta (the Super key). At most one combination is registered at a time.
class HotkeyRegistrar {
public:
    virtual ~HotkeyRegistrar() = default;

    // Replaces any registered combination. `pressed` runs on a later turn of the main thread, once
    // per press (a held chord is one press). A refusal leaves nothing registered.
    virtual HotkeyRegistration registerHotkey(QKeyCombination combination, std::function<void()> pressed) = 0;
    virtual void unregisterHotkey() = 0;
    // Told when the registered combination is lost later: the keyboard changed, and the key that
    // now carries the letter is held by another program or missing. Where the desktop has the
    // last word on the key, also told each time the user binds it anew in the desktop's settings:
    // `registered` for any key (the user's choice), `notBoundByDesktop` when none is left.
    virtual void setLostHandler(std::function<void(HotkeyRegistration reason)> lost) = 0;
    // Where the desktop has the last word on the key (its shortcut portal), the key it bound, as
    // it describes it ("Meta+V"); empty before its answer, when it bound none, and elsewhere.
    virtual QString desktopBinding() const { return {}; }
    // False where the session lets no program take a combination (Wayland without a shortcut
    // service): there a shortcut of the desktop's own runs `quorvel --hotkey`.
    virtual bool offersGlobalHotkeys() const { return true; }
    // Whether a window of this program had the keyboard when the last press was made, in the
    // order the window system reported the two; none where it cannot tell. A program busy
    // starting hears of a press late, after its own window may have taken the keyboard.
    virtual std::optional<bool> keyboardWasOursAtPress() const { return std::nullopt; }
};
