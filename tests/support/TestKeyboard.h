#pragma once

#include <QString>

// A keyboard of the tests' own at a compositor without input devices, typing keys as xdotool names
// them ("ctrl+shift+v", "Return"; several, one after another, when separated by spaces).
class TestKeyboard {
public:
    virtual ~TestKeyboard() = default;

    bool press(const QString& keys);
    // Keys held down or let go one at a time ("ctrl+shift"), for a user who keeps holding them.
    bool hold(const QString& keys);
    bool release(const QString& keys);

protected:
    // `code` as Linux numbers keys (evdev); false when the keyboard cannot type.
    virtual bool key(quint32 code, bool down) = 0;
    // Waits until the compositor has handled what was sent.
    virtual bool flush() = 0;

private:
    bool send(const QString& keys, bool down);
};
