#include "PortalHotkeyRegistrar.h"

#include "PortalRequest.h"
#include "PortalShortcut.h"
#include "Platform/Logging.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QKeySequence>
#include <QThread>
#include <QTimer>
#include <optional>

namespace {

QString interfaceName() { return QString::fromLatin1(PortalHotkeyRegistrar::interface); }

// What a list of shortcuts from the portal says of ours.
struct OurShortcut {
    // False where the list, or our shortcut's trigger, is not of the types the interface gives.
    bool wellFormed = false;
    // The trigger the desktop gave it (empty: no key); none when the list does not name it.
    std::optional<QString> trigger;
};

OurShortcut ourShortcutIn(const QVariant& list)
{
    const auto argument = qvariant_cast<QDBusArgument>(list);
    if (list.metaType() != QMetaType::fromType<QDBusArgument>() || argument.currentSignature() != QLatin1String("a(sa{sv})")) {
        qCInfo(lcPlatform) << "The desktop portal gave shortcuts that are no list of shortcuts";
        return {};
    }
    const QString triggerKey = QStringLiteral("trigger_description");
    for (const PortalShortcut& shortcut : qdbus_cast<QList<PortalShortcut>>(argument)) {
        if (shortcut.id != QLatin1String(PortalHotkeyRegistrar::shortcutId))
            continue;
        const auto trigger = PortalRequest::valueOf<QString>(shortcut.properties, triggerKey);
        if (!trigger && shortcut.properties.contains(triggerKey)) {
            qCInfo(lcPlatform) << "The desktop portal described the shortcut's key as no text";
            return {};
        }
        return { true, trigger.value_or(QString()) };
    }
    return { true, std::nullopt };
}

// The trigger is a description for people: one that does not read as a key combination is taken
// as the chord, and only a different combination, or none, counts as not bound.
bool isBoundTo(const QString& trigger, QKeyCombination combination)
{
    if (trigger.isEmpty())
        return false;
    const QKeySequence bound = QKeySequence::fromString(trigger, QKeySequence::PortableText);
    if (bound.count() != 1 || bound[0].key() == Qt::Key_unknown)
        return true;
    return bound[0] == combination;
}

QList<PortalShortcut> shortcutsFor(QKeyCombination combination)
{
    return { { QString::fromLatin1(PortalHotkeyRegistrar::shortcutId),
               { { QStringLiteral("description"), QString::fromLatin1(PortalHotkeyRegistrar::shortcutDescription) },
                 { QStringLiteral("preferred_trigger"), PortalHotkeyRegistrar::preferredTrigger(combination) } } } };
}

const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// Makes a session on a connection of its own and closes it again: whether the portal made it, none
// when it did not answer within `timeout`. Runs an event loop for the answer: on a thread of its
// own, so that no other work of the main thread runs early.
std::optional<bool> sessionMade(std::chrono::milliseconds timeout)
{
    const QString name = QStringLiteral("quorvel-shortcuts-probe");
    std::optional<bool> made;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        QEventLoop loop;
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        // The registrations' token: KDE names a group of shortcuts after a session's token, and
        // no shortcuts go with this session, so KDE's settings keep the user's key.
        PortalRequest::send(bus, interfaceName(), QStringLiteral("CreateSession"), {},
                            { { QStringLiteral("session_handle_token"), QString::fromLatin1(PortalHotkeyRegistrar::sessionToken) } }, &loop,
                            [&](uint response, const QVariantMap& results) {
                                const QString session = PortalRequest::sessionPath(results);
                                made = response == PortalRequest::granted && !session.isEmpty();
                                if (!*made) {
                                    loop.quit();
                                    return;
                                }
                                // Closed again within the same time-out: start-up waits for no more.
                                auto* closing = new QDBusPendingCallWatcher(
                                    bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(PortalRequest::service), session,
                                                                                 sessionInterface, QStringLiteral("Close"))),
                                    &loop);
                                QObject::connect(closing, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
                            });
        loop.exec();
    }
    QDBusConnection::disconnectFromBus(name);
    return made;
}

} // namespace

bool PortalHotkeyRegistrar::givesShortcuts(std::chrono::milliseconds timeout)
{
    if (!PortalRequest::interfaceVersion(QDBusConnection::sessionBus(), interfaceName(), timeout))
        return false;
    std::optional<bool> made;
    const std::unique_ptr<QThread> probe(QThread::create([&made, timeout] { made = sessionMade(timeout); }));
    probe->start();
    probe->wait();
    if (!made.value_or(true))
        qCInfo(lcPlatform) << "The desktop portal offers global shortcuts but makes no session for them";
    return made.value_or(true);
}

PortalHotkeyRegistrar::PortalHotkeyRegistrar(const QDBusConnection& connection)
    : m_connection(connection)
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Any sender: our session's path is the check, and any program on the bus may start the road
    // through the single-instance door anyway.
    connectSignal("Activated", SLOT(onActivated(QDBusMessage)), true);
    connectSignal("ShortcutsChanged", SLOT(onShortcutsChanged(QDBusMessage)), true);
}

PortalHotkeyRegistrar::~PortalHotkeyRegistrar()
{
    closeSession();
    connectSignal("Activated", SLOT(onActivated(QDBusMessage)), false);
    connectSignal("ShortcutsChanged", SLOT(onShortcutsChanged(QDBusMessage)), false);
}

void PortalHotkeyRegistrar::connectSignal(const char* name, const char* slot, bool connect)
{
    const QString path = QString::fromLatin1(PortalRequest::path);
    if (connect)
        m_connection.connect(QString(), path, interfaceName(), QString::fromLatin1(name), this, slot);
    else
        m_connection.disconnect(QString(), path, interfaceName(), QString::fromLatin1(name), this, slot);
}

QString PortalHotkeyRegistrar::preferredTrigger(QKeyCombination combination)
{
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (modifiers & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (modifiers & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (modifiers & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    // Letters and digits by their key symbol names: "v", "7".
    const Qt::Key key = combination.key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        parts << QString(QChar(key)).toLower();
    else
        parts << QKeySequence(key).toString(QKeySequence::PortableText);
    return parts.join(QLatin1Char('+'));
}

HotkeyRegistration PortalHotkeyRegistrar::registerHotkey(QKeyCombination combination, std::function<void()> pressed)
{
    closeSession();
    m_pressed = std::move(pressed);
    const quint64 generation = ++m_generation;
    PortalRequest::send(m_connection, interfaceName(), QStringLiteral("CreateSession"), {},
                        // KDE 5.27 binds the shortcuts given here (an earlier form of the
                        // interface) and none given to BindShortcuts alone.
                        { { QStringLiteral("session_handle_token"), QString::fromLatin1(sessionToken) },
                          { QStringLiteral("shortcuts"), QVariant::fromValue(shortcutsFor(combination)) } }, this,
                        [this, generation, combination](uint response, const QVariantMap& results) {
                            if (generation != m_generation)
                                return;
                            const QString session = PortalRequest::sessionPath(results);
                            if (response != PortalRequest::granted || session.isEmpty()) {
                                lose(HotkeyRegistration::notBoundByDesktop);
                                return;
                            }
                            m_session = session;
                            bind(generation, session, combination);
                        });
    return HotkeyRegistration::registered;
}

void PortalHotkeyRegistrar::bind(quint64 generation, const QString& session, QKeyCombination combination)
{
    PortalRequest::send(m_connection, interfaceName(), QStringLiteral("BindShortcuts"),
                        { QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(shortcutsFor(combination)), QString() }, {}, this,
                        [this, generation, combination](uint response, const QVariantMap& results) {
                            if (generation != m_generation)
                                return;
                            if (response != PortalRequest::granted) {
                                lose(HotkeyRegistration::notBoundByDesktop);
                                return;
                            }
                            const QVariant shortcuts = results.value(QStringLiteral("shortcuts"));
                            const OurShortcut ours = shortcuts.isValid() ? ourShortcutIn(shortcuts) : OurShortcut { true, {} };
                            if (!ours.wellFormed) {
                                lose(HotkeyRegistration::notBoundByDesktop);
                                return;
                            }
                            // Bound to no key or another one (another shortcut has the chord, or the
                            // desktop kept the key the user set before): the session stays, so the
                            // key the desktop's settings give it works.
                            m_trigger = ours.trigger.value_or(QString());
                            if (!isBoundTo(m_trigger, combination) && m_lost)
                                m_lost(HotkeyRegistration::notBoundByDesktop);
                        });
}

void PortalHotkeyRegistrar::unregisterHotkey()
{
    closeSession();
    m_pressed = nullptr;
}

void PortalHotkeyRegistrar::closeSession()
{
    ++m_generation;
    m_trigger.clear();
    if (m_session.isEmpty())
        return;
    const QDBusMessage close = QDBusMessage::createMethodCall(QString::fromLatin1(PortalRequest::service), m_session,
                                                             sessionInterface, QStringLiteral("Close"));
    m_connection.send(close);
    m_session.clear();
}

void PortalHotkeyRegistrar::lose(HotkeyRegistration reason)
{
    closeSession();
    m_pressed = nullptr;
    if (m_lost)
        m_lost(reason);
}

// Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options).
void PortalHotkeyRegistrar::onActivated(const QDBusMessage& message)
{
    if (!m_pressed || !PortalRequest::hasSignature(message, QLatin1String("osta{sv}")))
        return;
    const QVariantList arguments = message.arguments();
    const QString session = arguments.at(0).value<QDBusObjectPath>().path();
    if (session.isEmpty() || session != m_session || arguments.at(1).toString() != QLatin1String(shortcutId))
        return;
    m_pressed();
}

// ShortcutsChanged(o session_handle, a(sa{sv}) shortcuts): the user gave our shortcut another key,
// or took its key away, in the desktop's settings.
void PortalHotkeyRegistrar::onShortcutsChanged(const QDBusMessage& message)
{
    if (m_session.isEmpty() || !PortalRequest::hasSignature(message, QLatin1String("oa(sa{sv})")))
        return;
    const QVariantList arguments = message.arguments();
    if (arguments.at(0).value<QDBusObjectPath>().path() != m_session)
        return;
    const OurShortcut ours = ourShortcutIn(arguments.at(1));
    if (!ours.trigger)
        return;
    m_trigger = *ours.trigger;
    if (m_lost)
        m_lost(m_trigger.isEmpty() ? HotkeyRegistration::notBoundByDesktop : HotkeyRegistration::registered);
}
