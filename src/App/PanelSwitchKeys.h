#pragma once

#include "ShellHost.h"

#include <QObject>

// F6 and Ctrl+Tab (with or without Shift) move the keyboard to the other panel: it becomes the
// active window with the focus where it last was, or on its first control when it had none. A
// key pressed while a dialog of ours waits for an answer, or with the other panel hidden, does
// nothing. Main thread only.
class PanelSwitchKeys : public QObject {
    Q_OBJECT
public:
    explicit PanelSwitchKeys(ShellHost& host, QObject* parent = nullptr);

    static bool isSwitchKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the key belonged to the panels.
    bool switchPanels();

    ShellHost& m_host;
};
