#include "PortalKeyEvents.h"

#include "PortalRequest.h"
#include "Platform/Logging.h"
#include "Platform/UserDefaults.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

namespace {

// Key symbols (X11's numbering, which the portal uses).
constexpr quint32 controlSymbol = 0xffe3; // Control_L
constexpr quint32 shiftSymbol = 0xffe1; // Shift_L
// Shift, Control, Alt and Super, left and right.
constexpr quint32 modifierSymbols[] { 0xffe1, 0xffe2, 0xffe3, 0xffe4, 0xffe9, 0xffea, 0xffeb, 0xffec };

quint32 symbolOf(KeyEvents::Key key)
{
    switch (key) {
    case KeyEvents::Key::C:
        return 0x63;
    case KeyEvents::Key::V:
        return 0x76;
    case KeyEvents::Key::Insert:
        return 0xff63;
    }
    return 0;
}

constexpr uint keyboardDevice = 1;
// Kept until the user takes the permission back in the desktop's settings.
constexpr uint persistUntilRevoked = 2;

QString interfaceName() { return QString::fromLatin1(PortalKeyEvents::interface); }
QString tokenKey() { return QString::fromLatin1(PortalKeyEvents::restoreTokenKey); }
QString allowedSettingsKey() { return QString::fromLatin1(PortalKeyEvents::allowedKey); }
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

} // namespace

PortalKeyEvents::PortalKeyEvents(const QDBusConnection& connection, uint version, UserDefaults& defaults)
    : m_connection(connection)
    , m_version(version)
    , m_defaults(defaults)
{
    // Once allowed, the session is started at launch: with a kept answer the desktop asks
    // nothing; without, it asks again if it asks at all (KDE 5.27 grants a keyboard silently).
    const bool kept = keepsAnswer() && !m_defaults.string(tokenKey()).value_or(QString()).isEmpty();
    if (kept || (!keepsAnswer() && m_defaults.boolean(allowedSettingsKey()).value_or(false)))
        ask();
}

PortalKeyEvents::~PortalKeyEvents() { closeSession(); }

void PortalKeyEvents::ask()
{
    if (m_state == State::asking || m_state == State::started)
        return;
    m_state = State::asking;
    const quint64 generation = ++m_generation;
    PortalRequest::send(m_connection, interfaceName(), QStringLiteral("CreateSession"), {},
                        { { QStringLiteral("session_handle_token"), PortalRequest::newToken() } }, this,
                        [this, generation](uint response, const QVariantMap& results) {
                            if (generation != m_generation)
                                return;
                            const QString session = PortalRequest::sessionPath(results);
                            if (response != PortalRequest::granted || session.isEmpty()) {
                                end(response == PortalRequest::declined ? State::declined : State::failed);
                                return;
                            }
                            m_session = session;
                            m_connection.connect(QString::fromLatin1(PortalRequest::service), m_session, sessionInterface,
                                                 QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
                            selectDevices(generation);
                        });
}

void PortalKeyEvents::selectDevices(quint64 generation)
{
    QVariantMap options { { QStringLiteral("types"), keyboardDevice } };
    if (keepsAnswer()) {
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        const QString token = m_defaults.string(tokenKey()).value_or(QString());
        if (!token.isEmpty())
            options.insert(QStringLiteral("restore_token"), token);
    }
    PortalRequest::send(m_connection, interfaceName(), QStringLiteral("SelectDevices"), { QVariant::fromValue(QDBusObjectPath(m_session)) },
                        options, this, [this, generation](uint response, const QVariantMap&) {
                            if (generation != m_generation)
                                return;
                            if (response != PortalRequest::granted) {
                                end(response == PortalRequest::declined ? State::declined : State::failed);
                                return;
                            }
                            start(generation);
                        });
}

void PortalKeyEvents::start(quint64 generation)
{
    PortalRequest::send(m_connection, interfaceName(), QStringLiteral("Start"),
                        { QVariant::fromValue(QDBusObjectPath(m_session)), QString() }, {}, this,
                        [this, generation](uint response, const QVariantMap& results) {
                            if (generation != m_generation)
                                return;
                            const bool keyboard
                                = PortalRequest::valueOf<uint>(results, QStringLiteral("devices")).value_or(0) & keyboardDevice;
                            if (response != PortalRequest::granted || !keyboard) {
                                end(response == PortalRequest::declined ? State::declined : State::failed);
                                return;
                            }
                            m_state = State::started;
                            m_defaults.setValue(allowedSettingsKey(), true);
                            qCInfo(lcPlatform) << "The desktop portal lets Quorvel send keys";
                            // Each start gives a new token and spends the old one.
                            const QString token
                                = PortalRequest::valueOf<QString>(results, QStringLiteral("restore_token")).value_or(QString());
                            if (!token.isEmpty())
                                m_defaults.setValue(tokenKey(), token);
                            else
                                m_defaults.remove(tokenKey());
                        });
}

void PortalKeyEvents::end(State state)
{
    closeSession();
    m_state = state;
    // A token that led to no session is spent, and a no is kept: the next request is the user's.
    m_defaults.remove(tokenKey());
    if (state == State::declined)
        m_defaults.remove(allowedSettingsKey());
    qCInfo(lcPlatform) << "The desktop portal lets Quorvel send no keys:" << (state == State::declined ? "declined" : "ended");
}

void PortalKeyEvents::closeSession()
{
    ++m_generation;
    if (m_session.isEmpty())
        return;
    m_connection.disconnect(QString::fromLatin1(PortalRequest::service), m_session, sessionInterface, QStringLiteral("Closed"), this,
                            SLOT(onSessionClosed()));
    const QDBusMessage close = QDBusMessage::createMethodCall(QString::fromLatin1(PortalRequest::service), m_session,
                                                             sessionInterface, QStringLiteral("Close"));
    m_connection.send(close);
    m_session.clear();
}

void PortalKeyEvents::onSessionClosed()
{
    // Ended by the desktop or the user (KDE's "stop remote control"): nothing to close any more.
    m_connection.disconnect(QString::fromLatin1(PortalRequest::service), m_session, sessionInterface, QStringLiteral("Closed"), this,
                            SLOT(onSessionClosed()));
    m_session.clear();
    ++m_generation;
    m_state = State::failed;
}

bool PortalKeyEvents::post(const Chord& chord, quint32)
{
    if (m_state != State::started)
        return false;
    // The user still holds the hot key's modifiers when the capture copies: the portal tells no
    // key state, so every modifier is let go (the compositor passes on only those held).
    for (quint32 modifier : modifierSymbols)
        m_keys.append({ modifier, false });
    if (chord.control)
        m_keys.append({ controlSymbol, true });
    if (chord.shift)
        m_keys.append({ shiftSymbol, true });
    m_keys.append({ symbolOf(chord.key), true });
    m_keys.append({ symbolOf(chord.key), false });
    if (chord.shift)
        m_keys.append({ shiftSymbol, false });
    if (chord.control)
        m_keys.append({ controlSymbol, false });
    if (!m_sending)
        sendNextKey();
    return true;
}

// One key at a time, each after the portal answered the one before: the portal handles calls on
// several threads and passes them on in any order, so a burst could release Ctrl before the C
// (measured with KDE's portal: a "c" typed over the selection).
void PortalKeyEvents::sendNextKey()
{
    m_sending = !m_keys.isEmpty() && !m_session.isEmpty();
    if (!m_sending) {
        m_keys.clear();
        return;
    }
    const Keysym key = m_keys.takeFirst();
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(PortalRequest::service), QString::fromLatin1(PortalRequest::path),
                                                       interfaceName(), QStringLiteral("NotifyKeyboardKeysym"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << int(key.symbol) << uint(key.pressed ? 1 : 0);
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        sendNextKey();
    });
}
