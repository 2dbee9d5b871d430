#pragma once

#include <QAbstractNativeEventFilter>
#include <QtGlobal>

#include <optional>

class ChangeNotifier;

// Notifies each change of one property of the root window that the window manager keeps (such as
// _NET_ACTIVE_WINDOW), as the X server reports it on Qt's own connection: nothing is asked while
// the property stays. Does nothing off X11.
class X11RootPropertyWatcher : private QAbstractNativeEventFilter {
public:
    X11RootPropertyWatcher(const char* property, ChangeNotifier& notifier);
    ~X11RootPropertyWatcher() override;
    X11RootPropertyWatcher(const X11RootPropertyWatcher&) = delete;
    X11RootPropertyWatcher& operator=(const X11RootPropertyWatcher&) = delete;

    // The X server's time of the last change heard of; none before the first.
    std::optional<quint32> lastChange() const { return m_lastChange; }

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    ChangeNotifier& m_notifier;
    unsigned m_root = 0;
    unsigned m_property = 0;
    std::optional<quint32> m_lastChange;
};
