#pragma once

#include <QObject>

// What the application shell tells the views about the panels, and what the views ask of it.
// Emitted and received on the main thread, in the order the receivers connected.
class PanelEvents : public QObject {
    Q_OBJECT
public:
    static PanelEvents& shared();

Q_SIGNALS:
    // The hot key showed the panels; `wasAlreadyVisible` when they were on screen before it.
    void windowDidShow(bool wasAlreadyVisible);
    void windowDidHide();
    // The hot key pressed again while the panels have the keyboard.
    void globalHotkeyRepeated();
    // A view asks the shell to hide the panels.
    void hideMainWindowsRequested();
};
