#pragma once

#include "ShellHost.h"

#include <QObject>
#include <chrono>
#include <functional>

class FocusRelays;

// The road from a press of the global hot key to the main panel on screen with the grabbed text in
// it: a repeat press only brings the panel forward; otherwise the preferences window is closed, the
// front application's selection captured, handed to the view model and the panel shown beside the
// pointer. Each step that the press sets off runs on a later turn of the main thread, so the text is
// in the view model before the panel moves. What the user typed since the press is held back
// (`Platform::keyboardHold`) until the keyboard is where the show puts it: the prompt for a grab,
// the main panel otherwise. Main thread only.
class HotkeyRoad : public QObject {
    Q_OBJECT
public:
    struct Grab {
        QString text;
        std::optional<ClipboardRichText> richText;
    };
    // Where the keyboard was when the press was made, as far as its source can tell. A press made
    // before a panel of ours took the keyboard (the app had only just started) is no repeat, even
    // when the panel has it by the time the press is handled.
    enum class KeyboardAtPress { unknown, ours, elsewhere };
    // The front application's selection; with `leftBehind`, the press found the keyboard
    // elsewhere: the program it was in, should a window of ours have taken the keyboard since.
    // None when nothing could be captured.
    using Capture = std::function<std::optional<Grab>(bool leftBehind)>;

    HotkeyRoad(ShellHost& host, FocusRelays& relays, Capture capture, QObject* parent = nullptr);

    // From a source that knows whether a window of ours had the keyboard at the press.
    static KeyboardAtPress keyboardAt(std::optional<bool> ours);
    // From the press's time and the time since which a window of ours has had the keyboard (none
    // while none has it), both on the monotonic clock.
    static KeyboardAtPress keyboardAt(std::optional<std::chrono::nanoseconds> pressedAt,
                                      std::optional<std::chrono::nanoseconds> oursSince);

    // The hot key's callback.
    void handleGlobalHotkey(KeyboardAtPress atPress = KeyboardAtPress::unknown);
    void performGlobalHotkey(KeyboardAtPress atPress = KeyboardAtPress::unknown);
    // To the view model, or announced as "GrabbedTextUpdated" while there is none.
    void deliverGrabbedText(const QString& text, const std::optional<ClipboardRichText>& richText);
    // `reposition` places the panel beside the pointer even when it is on screen already.
    void showMainWindow(bool reposition);
    void performShowMainWindow(bool reposition);

    // How often the road looks whether the keyboard has arrived for the keys held back.
    static constexpr std::chrono::milliseconds keyboardLookInterval { 10 };

private:
    // Releases the hold once the prompt (`prompt`), else the main panel's history, takes typed
    // text, or the panel has gone again; the hold's own patience ends it when neither comes.
    void releaseHeldKeysWhenReady(bool prompt);
    // A visible panel has the keyboard: a press then is a repeat, not a new grab.
    bool panelHasKeyboard() const;

    ShellHost& m_host;
    FocusRelays& m_relays;
    Capture m_capture;
    bool m_capturing = false;
    int m_press = 0;
};
