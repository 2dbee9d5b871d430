#pragma once

#include "Platform/KeyEvents.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>

class UserDefaults;

// Synthetic keys through the desktop portal's RemoteDesktop keyboard, where the compositor has no
// virtual-keyboard protocol (KDE, GNOME). The desktop asks the user before it lets us type: ask()
// starts a session, which lasts while we run. Once allowed, the session is started again at the
// next launch: where the portal can keep the answer (RemoteDesktop version 2 on) with the restore
// token kept in the settings, without a question; elsewhere the desktop asks again if it asks at
// all. The keys go to the window with the keyboard focus: the portal tells no windows. Main
// thread only.
class PortalKeyEvents : public QObject, public KeyEvents {
    Q_OBJECT
public:
    enum class State {
        notAsked,
        asking,
        started,
        // The user said no to the desktop's question.
        declined,
        // The portal ended the request or the session another way.
        failed,
    };

    static constexpr auto interface = "org.freedesktop.portal.RemoteDesktop";
    // The settings key of the restore token. Not a secret, but never logged.
    static constexpr auto restoreTokenKey = "remoteDesktopRestoreToken";
    // Set once the desktop let us type, cleared when the user says no.
    static constexpr auto allowedKey = "remoteDesktopAllowed";

    // `version`: the portal's RemoteDesktop version; a stored token is used at once from 2 on.
    PortalKeyEvents(const QDBusConnection& connection, uint version, UserDefaults& defaults);
    ~PortalKeyEvents() override;

    bool post(const Chord& chord, quint32 window) override;

    // Starts a session, which shows the desktop's question unless a kept answer stands; nothing
    // while one is started or being asked for.
    void ask();
    State state() const { return m_state; }
    bool isAvailable() const { return m_state == State::started; }
    // Whether the desktop keeps the user's answer for later launches.
    bool keepsAnswer() const { return m_version >= 2; }

private Q_SLOTS:
    void onSessionClosed();

private:
    void selectDevices(quint64 generation);
    void start(quint64 generation);
    void end(State state);
    void closeSession();
    void sendNextKey();

    QDBusConnection m_connection;
    uint m_version;
    UserDefaults& m_defaults;
    QString m_session;
    State m_state = State::notAsked;
    struct Keysym {
        quint32 symbol;
        bool pressed;
    };
    // Keys posted and not yet sent; `m_sending` while the portal has one unanswered.
    QList<Keysym> m_keys;
    bool m_sending = false;
    // Answers for a session given up since are dropped.
    quint64 m_generation = 0;
};
