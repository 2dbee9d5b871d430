/*
 * Checks, repairs and names a hot key, with one table of keys as the base for all of it. Text for
 * the user and Qt's key combination are both derived from the stored code and mask, which stay as
 * they are.
 */
#include "GlobalHotkey.h"

#include <QStringList>
#include <algorithm>

// The codes follow no alphabetical order, so lookups scan the list. Each name is a single
// character, which keyCombination() relies on.
const std::vector<GlobalHotkey::Key>& GlobalHotkey::supportedKeys()
{
    static const std::vector<Key> keys {
        { 0, "A" }, { 11, "B" }, { 8, "C" }, { 2, "D" }, { 14, "E" }, { 3, "F" }, { 5, "G" },
        { 4, "H" }, { 34, "I" }, { 38, "J" }, { 40, "K" }, { 37, "L" }, { 46, "M" }, { 45, "N" },
        { 31, "O" }, { 35, "P" }, { 12, "Q" }, { 15, "R" }, { 1, "S" }, { 17, "T" }, { 32, "U" },
        { 9, "V" }, { 13, "W" }, { 7, "X" }, { 16, "Y" }, { 6, "Z" }, { 29, "0" }, { 18, "1" },
        { 19, "2" }, { 20, "3" }, { 21, "4" }, { 23, "5" }, { 22, "6" }, { 26, "7" }, { 28, "8" },
        { 25, "9" },
    };
    return keys;
}

bool GlobalHotkey::isSupportedKeyCode(quint32 code)
{
    const auto& keys = supportedKeys();
    return std::any_of(keys.begin(), keys.end(), [code](const Key& k) { return k.keyCode == code; });
}

// At least one modifier is required and no bit outside the mask is allowed: 0x300 passes, 0 and
// 0x500 do not.
bool GlobalHotkey::isValid() const
{
    return isSupportedKeyCode(keyCode) && modifiers != 0 && (modifiers & ~allowedModifiers) == 0;
}

// Key and modifiers are repaired separately. Modifiers of 0x500 keep their allowed part, 0x100,
// while 0x400 leaves nothing and becomes the default.
GlobalHotkey GlobalHotkey::normalized() const
{
    GlobalHotkey result;
    result.keyCode = isSupportedKeyCode(keyCode) ? keyCode : defaultKeyCode;
    const quint32 masked = modifiers & allowedModifiers;
    result.modifiers = masked != 0 ? masked : defaultModifiers;
    return result;
}

// A code outside the table still gets a printable name, such as "KeyCode 99".
QString GlobalHotkey::keyName() const
{
    for (const Key& key : supportedKeys()) {
        if (key.keyCode == keyCode)
            return QString::fromLatin1(key.name);
    }
    return QStringLiteral("KeyCode %1").arg(keyCode);
}

QString GlobalHotkey::displayString() const
{
    // Linux names of the Carbon modifiers, in the fixed order Option, Command, Control, Shift:
    // Option is Alt, Command is Ctrl and Control is Super.
    QStringList parts;
    if (modifiers & optionMask)
        parts << QStringLiteral("Alt");
    if (modifiers & commandMask)
        parts << QStringLiteral("Ctrl");
    if (modifiers & controlMask)
        parts << QStringLiteral("Super");
    if (modifiers & shiftMask)
        parts << QStringLiteral("Shift");
    parts << keyName();
    return parts.join(QStringLiteral(" + "));
}

QKeyCombination GlobalHotkey::keyCombination() const
{
    Qt::KeyboardModifiers qtModifiers;
    if (modifiers & commandMask)
        qtModifiers |= Qt::ControlModifier;
    if (modifiers & shiftMask)
        qtModifiers |= Qt::ShiftModifier;
    if (modifiers & optionMask)
        qtModifiers |= Qt::AltModifier;
    if (modifiers & controlMask)
        qtModifiers |= Qt::MetaModifier;
    // Qt's codes of letters and digits are their upper-case characters.
    const QString name = keyName();
    // The test is needed because the name of an unsupported key starts with "K" and would pass for
    // the K key.
    const Qt::Key key = isSupportedKeyCode(keyCode) ? Qt::Key(name.at(0).unicode()) : Qt::Key_unknown;
    return QKeyCombination(qtModifiers, key);
}
