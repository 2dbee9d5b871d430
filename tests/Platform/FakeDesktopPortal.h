#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMap>
#include <QMutex>
#include <QThread>
#include <QVariantMap>
#include <optional>

// The desktop portal's GlobalShortcuts and RemoteDesktop interfaces on a private session bus, on
// a connection and a thread of its own, so that every call crosses the bus and a blocking call of
// the client is answered. It answers each request as told (granted by default) and records every
// call with its options as maps.
class FakeDesktopPortal : public QDBusVirtualObject {
    Q_OBJECT
public:
    struct Call {
        QString method;
        QVariantList arguments; // a{sv} arguments as QVariantMap
    };

    // `versions`: the interfaces it offers and their version; others are unknown to it.
    explicit FakeDesktopPortal(const QMap<QString, uint>& versions);
    ~FakeDesktopPortal() override;

    bool isRunning() const { return m_running; }
    // The answer to the next calls of `method`: the Response code and results added to its own.
    void answer(const QString& method, uint response, const QVariantMap& results = {});
    // Answers of shapes no portal should give, as any program that owns the portal's name may:
    // the `version` property as `version`, of any type;
    void setVersion(const QString& interface, const QVariant& version);
    // the next calls of `method` answered with the D-Bus error `error`;
    void refuse(const QString& method, const QString& error);
    // or with `reply` in place of the request's path where given (no Response follows), else with
    // a Response of `response` where given, else granted with `results` added.
    void answerAs(const QString& method, const QVariantList& reply, const QVariantList& response, const QVariantMap& results);
    // A GlobalShortcuts signal with `arguments` as given.
    void emitShortcutsSignal(const QString& member, const QVariantList& arguments);
    // The trigger every shortcut is bound to: none, the preferred one; empty, no key.
    void setBoundTrigger(const std::optional<QString>& trigger);

    QList<Call> calls() const;
    QList<Call> calls(const QString& method) const;
    QStringList closedSessions() const;
    // Keys that came while the one before was still unanswered.
    int overtakingKeys() const;

    void activate(const QString& session, const QString& shortcutId);
    // The user gives a session's shortcut `trigger` (empty: no key) in the desktop's settings.
    void rebind(const QString& session, const QString& shortcutId, const QString& trigger);
    // Ends a session from the desktop's side.
    void closeFromDesktop(const QString& session);

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    bool answerVersion(const QDBusMessage& message, const QDBusConnection& connection);
    bool answerAsTold(const QDBusMessage& message, const QDBusConnection& connection);
    void respond(const QDBusMessage& message, const QString& token, QVariantMap results);
    QVariantList responseArguments(const QString& method, QVariantMap results) const;
    QVariantMap shortcutsAnswer(const QVariant& requested) const;

    QVariantMap m_versions;
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    QStringList m_closed;
    QMap<QString, QPair<uint, QVariantMap>> m_answers;
    QMap<QString, QString> m_errors;
    QMap<QString, QVariantList> m_replies;
    QMap<QString, QVariantList> m_responses;
    std::optional<QString> m_boundTrigger;
    bool m_persistAsked = false;
    bool m_keyUnanswered = false;
    int m_overtakingKeys = 0;
    int m_tokens = 0;
    QDBusConnection m_connection { QString() };
    QThread m_thread;
    bool m_running = false;
};
