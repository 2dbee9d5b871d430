#pragma once

#include "Platform/KeyboardHold.h"

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <bitset>
#include <chrono>
#include <functional>
#include <vector>
#include <xcb/xcb.h>

// The keyboard hold on X11, on Qt's own connection. The hot key's passive grab freezes the
// keyboard at the press; `begin` turns it into an active grab of the whole keyboard and lets it run
// again, so no key is processed in between and every later key is reported to us and kept. The
// keys are handed over by sending them to our window with the keyboard: Qt reads a sent key with
// the modifiers it was typed with. Keys that come in while they travel are sent after them, and
// the keyboard is let go only once all have arrived, so later keys follow in order. Main thread only.
class X11KeyboardHold : public QObject, public KeyboardHold {
    Q_OBJECT
public:
    X11KeyboardHold();
    ~X11KeyboardHold() override;

    bool isHolding() const override { return m_phase == Phase::holding; }
    // The hold began at the press itself, under the hot key's grab.
    void holdFromNow() override { }
    // Holding, or still handing kept keys over under its grab.
    bool ownsKeyboard() const { return m_phase != Phase::idle; }
    void release() override;

    // With the press of the chord (`keycode` with `modifiers` among `significant`) whose passive
    // grab froze the keyboard. False when one of our windows had the keyboard focus at the press
    // (`keyboardWasOurs`) and has it still, or the keyboard could not be taken: the caller then
    // ends the grab.
    bool begin(quint8 keycode, quint16 modifiers, quint16 significant, bool keyboardWasOurs);
    // During a hold, runs `send`, which fakes keys for the program with the keyboard focus: the
    // keyboard is let go for those keys alone, with no other client served meanwhile, and taken
    // back at once.
    void letThrough(const std::function<void()>& send);
    // Every event of Qt's connection, before Qt handles it: true for a held key Qt must not see.
    bool filter(void* message);

    // The longest the keyboard stays held when the panel never takes it, and the longest the
    // handed-over keys may take to arrive.
    static constexpr std::chrono::milliseconds patience { 3000 };
    static constexpr std::chrono::milliseconds handOverPatience { 500 };

private:
    enum class Phase { idle, holding, handingOver };

    bool focusIsOurs() const;
    bool isChord(const xcb_key_press_event_t& key) const;
    // Adds a reported key to the held ones; false for one never handed over: the chord again
    // (its auto-repeat), the release of a key pressed before the hold.
    bool keep(xcb_key_press_event_t& key);
    void sendToTarget(xcb_key_press_event_t key);
    void echoArrived();
    // A key reported to the grab just before it ended: Qt reads it where it is, in order.
    bool deliverLate(xcb_key_press_event_t& key);
    bool grabKeyboard();
    void letGo();
    void startDeadline(std::chrono::milliseconds after);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    Phase m_phase = Phase::idle;
    quint8 m_chordKey = 0;
    quint16 m_chordModifiers = 0;
    quint16 m_significant = 0;
    // The chord's modifiers held since the press: they are not the user's for the keys typed next.
    quint16 m_staleModifiers = 0;
    bool m_chordReleased = false;
    std::bitset<256> m_down;
    std::vector<xcb_key_press_event_t> m_held;
    QPointer<QWindow> m_target;
    xcb_window_t m_targetId = XCB_WINDOW_NONE;
    int m_pendingEchoes = 0;
    int m_generation = 0;
};
