#pragma once

// Keeps what the user types right after the global hot key from the program in front: from the
// press on, the keys are held back, and they reach our own window once the panel the press shows
// has the keyboard. Main thread only.
class KeyboardHold {
public:
    virtual ~KeyboardHold() = default;

    // The hot key's press has reached us: keys are held back from now on, where the press itself
    // could not start the hold.
    virtual void holdFromNow() = 0;
    // Keys are being held back now.
    virtual bool isHolding() const = 0;
    // Ends the hold: the keys held back reach our window with the keyboard, in the order typed and
    // before any key typed later; they are dropped when no window of ours has the keyboard.
    virtual void release() = 0;
};
