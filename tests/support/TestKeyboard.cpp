#include "TestKeyboard.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <linux/input-event-codes.h>

namespace {

// Linux key codes of the names the tests use; 0 for others.
quint32 codeOf(const QString& name)
{
    static const QHash<QString, quint32> named {
        { "ctrl", KEY_LEFTCTRL }, { "shift", KEY_LEFTSHIFT }, { "alt", KEY_LEFTALT }, { "super", KEY_LEFTMETA },
        { "return", KEY_ENTER }, { "escape", KEY_ESC }, { "tab", KEY_TAB }, { "space", KEY_SPACE },
        { "home", KEY_HOME }, { "end", KEY_END }, { "down", KEY_DOWN }, { "up", KEY_UP },
    };
    static const quint32 letters[] { KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
                                     KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z };
    static const quint32 digits[] { KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9 };
    const QString lower = name.toLower();
    if (lower.size() == 1 && lower[0] >= QLatin1Char('a') && lower[0] <= QLatin1Char('z'))
        return letters[lower[0].unicode() - 'a'];
    if (lower.size() == 1 && lower[0].isDigit())
        return digits[lower[0].unicode() - '0'];
    return named.value(lower, 0);
}

} // namespace

bool TestKeyboard::press(const QString& keys)
{
    for (const QString& chord : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!hold(chord) || !release(chord))
            return false;
    }
    return true;
}

bool TestKeyboard::hold(const QString& keys) { return send(keys, true); }

bool TestKeyboard::release(const QString& keys) { return send(keys, false); }

// A chord's keys go down in order and come up in the reverse order.
bool TestKeyboard::send(const QString& keys, bool down)
{
    QList<quint32> codes;
    for (const QString& name : keys.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        const quint32 code = codeOf(name);
        if (code == 0) {
            qWarning("TestKeyboard: no key named \"%s\"", qPrintable(name));
            return false;
        }
        codes.append(code);
    }
    if (codes.isEmpty())
        return false;
    if (!down)
        std::reverse(codes.begin(), codes.end());
    for (quint32 code : std::as_const(codes)) {
        if (!key(code, down))
            return false;
    }
    return flush();
}
