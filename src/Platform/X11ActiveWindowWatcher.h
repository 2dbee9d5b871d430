#pragma once

#include <QAbstractNativeEventFilter>

class ChangeNotifier;

// Notifies each change of the window manager's active window (the root window's
// _NET_ACTIVE_WINDOW property), as the X server reports it on Qt's own connection: nothing is
// asked while the active window stays. Does nothing off X11.
class X11ActiveWindowWatcher : private QAbstractNativeEventFilter {
public:
    explicit X11ActiveWindowWatcher(ChangeNotifier& notifier);
    ~X11ActiveWindowWatcher() override;
    X11ActiveWindowWatcher(const X11ActiveWindowWatcher&) = delete;
    X11ActiveWindowWatcher& operator=(const X11ActiveWindowWatcher&) = delete;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    ChangeNotifier& m_notifier;
    unsigned m_root = 0;
    unsigned m_activeWindowAtom = 0;
};
