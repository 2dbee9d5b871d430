#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <optional>

// One call of the desktop portal that answers later through a Request object's Response signal
// (CreateSession, BindShortcuts, Start, …). The Response is listened for before the call goes
// out, so a fast portal's answer is never missed. Main thread only.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    // The portal's answer codes: 0 granted, 1 the user said no, 2 ended some other way.
    enum Response : uint { granted = 0, declined = 1, ended = 2 };
    using Done = std::function<void(uint response, const QVariantMap& results)>;

    static constexpr auto service = "org.freedesktop.portal.Desktop";
    static constexpr auto path = "/org/freedesktop/portal/desktop";

    // Calls `method` of `interface` with `arguments` and then `options` (a handle token added).
    // `done` runs once, with the portal's answer; a call the portal refused outright counts as
    // `ended`. Nothing runs once `context` is gone.
    static void send(const QDBusConnection& connection, const QString& interface, const QString& method,
                     const QVariantList& arguments, QVariantMap options, QObject* context, Done done);

    // The interface's "version" property, or none where the portal lacks the interface (its
    // backend for this desktop does not offer it) or does not answer within `timeout`.
    static std::optional<uint> interfaceVersion(const QDBusConnection& connection, const QString& interface,
                                                std::chrono::milliseconds timeout);

    // A token unique in this process, for handle_token and session_handle_token.
    static QString newToken();

    // The object path of a session handle as CreateSession's results give it (a string or a path).
    static QString sessionPath(const QVariantMap& results);

private Q_SLOTS:
    // Takes the whole message: a typed slot is refused until QtDBus has registered its types.
    void onResponse(const QDBusMessage& message);

private:
    PortalRequest(const QDBusConnection& connection, QObject* context, Done done);
    void listen(const QString& requestPath);
    void finish(uint response, const QVariantMap& results);

    QDBusConnection m_connection;
    QPointer<QObject> m_context;
    QString m_listenedPath;
    Done m_done;
};
