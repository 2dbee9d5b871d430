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
// out, so a fast portal's answer is never missed. Runs on the thread that sends it, which needs an
// event loop.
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

    // The object path of a session handle as CreateSession's results give it (a string or a path);
    // empty when it is neither, or no object path.
    static QString sessionPath(const QVariantMap& results);

    // The value of `key` in a portal's results when it is of type T; any program may own the
    // portal's name, so a value of another type counts as missing.
    template <typename T>
    static std::optional<T> valueOf(const QVariantMap& results, const QString& key)
    {
        const QVariant value = results.value(key);
        if (value.metaType() != QMetaType::fromType<T>())
            return std::nullopt;
        return value.value<T>();
    }

    // Whether a message from the portal has the D-Bus signature its interface gives it; says in
    // the log when not, so that a wrong answer is read as none and never demarshalled.
    static bool hasSignature(const QDBusMessage& message, QLatin1String signature);

private Q_SLOTS:
    // Takes the whole message: a typed slot is refused until QtDBus has registered its types.
    void onResponse(const QDBusMessage& message);

private:
    PortalRequest(const QDBusConnection& connection, const QString& method, QObject* context, Done done);
    void listen(const QString& requestPath);
    void finish(uint response, const QVariantMap& results);

    QDBusConnection m_connection;
    QString m_method;
    QPointer<QObject> m_context;
    QString m_listenedPath;
    Done m_done;
};
