#pragma once

#include "X11KeyboardMap.h"
#include "Platform/HotkeyRegistrar.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <optional>

struct xcb_connection_t;
class X11KeyboardHold;

// The global hot key on X11: passive key grabs on the root window through Qt's own connection,
// one for each state of Caps Lock and Num Lock. Qt records the press's time after our filter has
// looked at it, so the panel shown for the press may take the focus. With a `hold`, each press
// starts it: the grab freezes the keyboard at the press until the hold has taken it, so no key
// typed right after the chord reaches the program in front. Main thread only.
class X11HotkeyRegistrar : public QObject, public HotkeyRegistrar, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11HotkeyRegistrar(X11KeyboardHold* hold = nullptr);
    ~X11HotkeyRegistrar() override;

    HotkeyRegistration registerHotkey(QKeyCombination combination, std::function<void()> pressed) override;
    void unregisterHotkey() override;
    void setLostHandler(std::function<void(HotkeyRegistration reason)> lost) override { m_lost = std::move(lost); }

    // A press of the chord is still held down (its auto-repeat is not a new press).
    bool isChordHeld() const { return m_keyHeld; }
    std::optional<bool> keyboardWasOursAtPress() const override { return m_keyboardWasOurs; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    HotkeyRegistration grab(const std::optional<X11KeyboardMap>& map);
    void releaseGrabs();
    // Releases the grabs of `old` that the current grab did not take again.
    void releaseUnless(const X11KeyboardMap::Grab& old, const std::vector<quint16>& variants);
    void handlePress(const void* event);
    bool isKeymapChange(const void* event) const;
    void scheduleRegrab();
    void regrab();
    // Auto-repeat of a held chord arrives as further presses: they count only once the key was up.
    void watchUntilReleased();
    bool isKeyDown(quint8 keycode) const;

    xcb_connection_t* m_connection = nullptr;
    X11KeyboardHold* m_hold;
    quint32 m_root = 0;
    quint8 m_xkbFirstEvent = 0;
    std::optional<QKeyCombination> m_combination;
    std::function<void()> m_pressed;
    std::function<void(HotkeyRegistration)> m_lost;
    std::optional<X11KeyboardMap::Grab> m_grab;
    std::vector<quint16> m_grabbedVariants;
    quint16 m_significantModifiers = 0;
    bool m_keyHeld = false;
    std::optional<bool> m_keyboardWasOurs;
    bool m_regrabPending = false;
};
