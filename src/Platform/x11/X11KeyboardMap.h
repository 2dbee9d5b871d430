#pragma once

#include <QKeyCombination>
#include <QtGlobal>
#include <array>
#include <optional>
#include <vector>

struct xcb_connection_t;

// The X server's core keyboard and modifier mappings, and how a key combination becomes a grab
// on them. Everything but fromServer() is pure, so tests inject maps of their own.
class X11KeyboardMap {
public:
    // Core modifier bits: Shift, Lock, Control, Mod1 to Mod5.
    static constexpr quint16 shiftMask = 0x01;
    static constexpr quint16 lockMask = 0x02;
    static constexpr quint16 controlMask = 0x04;

    struct Grab {
        quint8 keycode = 0;
        quint16 modifiers = 0;
        friend bool operator==(const Grab&, const Grab&) = default;
    };

    // `keysyms`: keysymsPerKeycode entries per keycode from minKeycode on. `modifierKeycodes`: the
    // keycodes of each of the eight modifiers.
    X11KeyboardMap(quint8 minKeycode, int keysymsPerKeycode, std::vector<quint32> keysyms,
                   std::array<std::vector<quint8>, 8> modifierKeycodes);

    // The maps the server holds now; none when it does not answer.
    static std::optional<X11KeyboardMap> fromServer(xcb_connection_t* connection);

    // None when the key or one of the modifiers is not on this keyboard. The key is the one that
    // carries the letter or digit in the first group, so the combination follows the layout.
    std::optional<Grab> grabFor(QKeyCombination combination) const;
    // The modifiers that must not matter to a grab: none, Lock, NumLock and both.
    std::vector<quint16> ignoredModifierVariants() const;
    // The state bits that tell combinations apart (Lock and NumLock left out).
    quint16 significantModifiers() const;

    std::optional<quint8> keycodeInFirstGroup(quint32 keysym) const;
    // The modifier bit whose keys carry one of `keysyms`; 0 when none does.
    quint16 maskHolding(std::initializer_list<quint32> keysyms) const;

private:
    quint32 keysymAt(quint8 keycode, int column) const;

    quint8 m_minKeycode;
    int m_keysymsPerKeycode;
    std::vector<quint32> m_keysyms;
    std::array<std::vector<quint8>, 8> m_modifierKeycodes;
};
