#pragma once

#include <QObject>

class QSocketNotifier;
struct xcb_connection_t;

// Reports every left mouse-up on the X display through XInput 2 raw button events on the root
// window. Raw events reach us during other clients' pointer grabs too, so this sees the release
// that ends a window manager's move of one of our windows.
class X11MouseUpWatcher : public QObject {
    Q_OBJECT
public:
    X11MouseUpWatcher();
    ~X11MouseUpWatcher() override;

    // False off X11 or when the server lacks XInput 2.1.
    bool isWatching() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void leftMouseUp();

private:
    bool selectRawReleases();
    void readEvents();

    xcb_connection_t* m_connection = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    uint8_t m_opcode = 0;
};
