/*
 * Turns a key combination into the keycode and modifier mask a passive grab needs. The map is a
 * copy of the server's tables taken once, so a layout change calls for a new one. A grab is built
 * by translating the key to a keysym, finding the keycode that carries it and then looking up the
 * bits of Alt and Super; any step that finds nothing ends in no grab.
 */
#include "X11KeyboardMap.h"

#include "Xcb.h"

#include <xcb/xcb.h>

#include <algorithm>

namespace {

constexpr quint32 xkNumLock = 0xff7f;
constexpr quint32 xkAltL = 0xffe9;
constexpr quint32 xkAltR = 0xffea;
constexpr quint32 xkSuperL = 0xffeb;
constexpr quint32 xkSuperR = 0xffec;
// The low eight bits of an event's state are modifiers; the pointer buttons lie above them.
constexpr quint16 allModifierBits = 0xff;

// Letters and digits have keysyms equal to their Latin-1 codes; letters in lower case.
std::optional<quint32> keysymFor(Qt::Key key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return quint32(key - Qt::Key_A + 'a');
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return quint32(key);
    // Other keys, such as function keys, have no translation here, so grabFor() gives no grab for
    // them.
    return std::nullopt;
}

} // namespace

X11KeyboardMap::X11KeyboardMap(quint8 minKeycode, int keysymsPerKeycode, std::vector<quint32> keysyms,
                               std::array<std::vector<quint8>, 8> modifierKeycodes)
    : m_minKeycode(minKeycode)
    , m_keysymsPerKeycode(keysymsPerKeycode)
    , m_keysyms(std::move(keysyms))
    , m_modifierKeycodes(std::move(modifierKeycodes))
{
}

std::optional<X11KeyboardMap> X11KeyboardMap::fromServer(xcb_connection_t* connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Keycodes 8 to 255 give 248, which still fits the byte the request takes.
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    const Xcb::Pointer<xcb_get_keyboard_mapping_reply_t> keyboard(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
    const Xcb::Pointer<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!keyboard || !modifiers)
        return std::nullopt;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
    // Copied, because the reply that owns the array is freed on return.
    std::vector<quint32> symbols(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(keyboard.get()));
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    std::array<std::vector<quint8>, 8> modifierKeycodes;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            // The reply is one flat table: with 4 keycodes per modifier, modifier 3 has entries 12
            // to 15. Unused entries are 0 and are skipped.
            if (const xcb_keycode_t keycode = keycodes[modifier * perModifier + i])
                modifierKeycodes[size_t(modifier)].push_back(keycode);
        }
    }
    return X11KeyboardMap(setup->min_keycode, keyboard->keysyms_per_keycode, std::move(symbols), std::move(modifierKeycodes));
}

quint32 X11KeyboardMap::keysymAt(quint8 keycode, int column) const
{
    if (keycode < m_minKeycode || column >= m_keysymsPerKeycode)
        return 0;
    // With a minimum keycode of 8 and 7 columns, keycode 10 in column 1 is entry 2 * 7 + 1 = 15.
    // Past the end the answer is 0, which stands for no symbol.
    const size_t index = size_t(keycode - m_minKeycode) * size_t(m_keysymsPerKeycode) + size_t(column);
    return index < m_keysyms.size() ? m_keysyms[index] : 0;
}

std::optional<quint8> X11KeyboardMap::keycodeInFirstGroup(quint32 keysym) const
{
    // Keeps the division below from dividing by zero on an empty map.
    if (m_keysymsPerKeycode <= 0)
        return std::nullopt;
    // The first group's two levels are the first two columns of the core map. A key with the
    // symbol unshifted wins over one where it needs Shift (AZERTY digits need Shift).
    const int keycodeCount = int(m_keysyms.size()) / m_keysymsPerKeycode;
    // A key may list only the capital in its first column, so for 'q' a 'Q' there counts too.
    const quint32 upper = (keysym >= 'a' && keysym <= 'z') ? keysym - 'a' + 'A' : keysym;
    // Columns are the outer loop, so an unshifted match on a late keycode beats a shifted one on
    // an early keycode. Within a column the lowest keycode wins.
    for (int column = 0; column < std::min(2, m_keysymsPerKeycode); ++column) {
        for (int i = 0; i < keycodeCount; ++i) {
            const quint8 keycode = quint8(m_minKeycode + i);
            const quint32 symbol = keysymAt(keycode, column);
            if (symbol == keysym || (column == 0 && symbol == upper))
                return keycode;
        }
    }
    return std::nullopt;
}

quint16 X11KeyboardMap::maskHolding(std::initializer_list<quint32> keysyms) const
{
    // The lowest matching bit wins: a key found under modifier 3 gives 1 << 3 = 0x08.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (const quint8 keycode : m_modifierKeycodes[size_t(modifier)]) {
            for (int column = 0; column < m_keysymsPerKeycode; ++column) {
                if (std::find(keysyms.begin(), keysyms.end(), keysymAt(keycode, column)) != keysyms.end())
                    return quint16(1u << modifier);
            }
        }
    }
    return 0;
}

std::optional<X11KeyboardMap::Grab> X11KeyboardMap::grabFor(QKeyCombination combination) const
{
    const auto keysym = keysymFor(combination.key());
    if (!keysym)
        return std::nullopt;
    const auto keycode = keycodeInFirstGroup(*keysym);
    if (!keycode)
        return std::nullopt;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    Grab grab { *keycode, 0 };
    if (modifiers & Qt::ShiftModifier)
        grab.modifiers |= shiftMask;
    if (modifiers & Qt::ControlModifier)
        grab.modifiers |= controlMask;
    // Unlike Shift and Control, Alt and Super have no fixed bit; the modifier mapping decides.
    for (const auto& [qtModifier, mask] : { std::pair { Qt::AltModifier, maskHolding({ xkAltL, xkAltR }) },
                                             std::pair { Qt::MetaModifier, maskHolding({ xkSuperL, xkSuperR }) } }) {
        if (!(modifiers & qtModifier))
            continue;
        // A grab without the missing bit would take the key under fewer modifiers than asked for.
        if (mask == 0)
            return std::nullopt;
        grab.modifiers |= mask;
    }
    return grab;
}

std::vector<quint16> X11KeyboardMap::ignoredModifierVariants() const
{
    // A grab matches the exact modifier state, so each variant needs a grab of its own. Without a
    // NumLock bit the last two would repeat the first two.
    const quint16 numLock = maskHolding({ xkNumLock });
    if (numLock == 0)
        return { 0, lockMask };
    return { 0, lockMask, numLock, quint16(lockMask | numLock) };
}

quint16 X11KeyboardMap::significantModifiers() const
{
    // With NumLock on 0x10 this gives 0xff without 0x02 and 0x10, which is 0xed.
    return quint16(allModifierBits & ~lockMask & ~maskHolding({ xkNumLock }));
}
