/*
 * Keeps one global hot key registered through a registrar and tracks whether it is held, which key
 * it is and why it was refused. Registering, changing and retrying go through the same grab step,
 * which reports the result but announces nothing; the callers decide whether a refusal becomes a
 * stored message and a signal. The registrar can also report a loss or a new binding later, which
 * updates the same state.
 */
#include "HotkeyManager.h"

#include "Platform/portal/PortalHotkeyRegistrar.h"

#include <QPointer>

HotkeyManager::HotkeyManager(HotkeyRegistrar& registrar, QObject* parent)
    : QObject(parent)
    , m_registrar(registrar)
{
    // The registrar calls this with `registered` too, when the binding is good again or changed:
    // that clears an old failure. Other reasons count as a fresh refusal of the current key.
    m_registrar.setLostHandler([this](HotkeyRegistration reason) {
        m_registered = reason == HotkeyRegistration::registered;
        if (m_registered)
            setFailureMessage({});
        else
            fail(m_registeredHotkey, reason);
        Q_EMIT bindingChanged();
    });
}

HotkeyManager::~HotkeyManager()
{
    release();
    // The handler captures `this`, and the registrar is merely referenced here, so it may live on
    // after the manager.
    m_registrar.setLostHandler(nullptr);
}

bool HotkeyManager::registerHotkey(const GlobalHotkey& hotkey, std::function<void()> callback)
{
    release();
    m_showWindowCallback = std::move(callback);
    // An invalid hot key is replaced whole, not normalised.
    const GlobalHotkey chosen = hotkey.isValid() ? hotkey : GlobalHotkey {};
    const HotkeyRegistration result = grab(chosen);
    // Stored even after a refusal, as grab() records the key on success alone: retryRefused()
    // needs to know which key to ask for again.
    m_registeredHotkey = chosen;
    if (m_registered)
        setFailureMessage({});
    else
        fail(chosen, result);
    return m_registered;
}

bool HotkeyManager::changeHotkey(const GlobalHotkey& hotkey)
{
    // Read before release(), which resets m_registered. Without the saved flag, a refused change
    // could not tell whether there was a registration to restore.
    const GlobalHotkey previous = m_registeredHotkey;
    const bool hadPrevious = m_registered;
    release();
    if (hotkey.isValid() && grab(hotkey) == HotkeyRegistration::registered) {
        setFailureMessage({});
        return true;
    }
    if (hadPrevious)
        grab(previous);
    return false;
}

// The callback is read when the press is handled: a press after unregister() does nothing.
HotkeyRegistration HotkeyManager::grab(const GlobalHotkey& hotkey)
{
    QPointer<HotkeyManager> self(this);
    const HotkeyRegistration result = m_registrar.registerHotkey(hotkey.keyCombination(), [self] {
        if (self && self->m_showWindowCallback)
            self->m_showWindowCallback();
    });
    m_registered = result == HotkeyRegistration::registered;
    if (m_registered)
        m_registeredHotkey = hotkey;
    return result;
}

bool HotkeyManager::retryRefused()
{
    // The desktop's own refusals are the user's to change in its settings; asking again may ask them.
    const bool retriable = m_refusal == HotkeyRegistration::inUse || m_refusal == HotkeyRegistration::notOnKeyboard;
    if (m_registered || !retriable || !m_showWindowCallback)
        return m_registered;
    if (grab(m_registeredHotkey) == HotkeyRegistration::registered)
        setFailureMessage({});
    return m_registered;
}

void HotkeyManager::fail(const GlobalHotkey& hotkey, HotkeyRegistration reason)
{
    // Set before the message, because an empty message clears it again: an unsupported session
    // ends with no refusal stored, yet the signal still goes out.
    m_refusal = reason;
    // Without X11 there is no global hot key at all; the README says so.
    const QString message = reason == HotkeyRegistration::unsupported ? QString() : failureMessage(hotkey, reason);
    setFailureMessage(message);
    Q_EMIT registrationFailed(message);
}

void HotkeyManager::unregister()
{
    release();
    m_showWindowCallback = nullptr;
    setFailureMessage({});
}

void HotkeyManager::release()
{
    if (m_registered)
        m_registrar.unregisterHotkey();
    m_registered = false;
}

QString HotkeyManager::failureMessage(const GlobalHotkey& hotkey, HotkeyRegistration reason)
{
    // The desktop's shortcut settings, not ours, hold the key it declined or left unset.
    if (reason == HotkeyRegistration::notBoundByDesktop)
        return QStringLiteral("The desktop did not give Quorvel %1. Set the key of \u201c%2\u201d in the desktop's shortcut settings.")
            .arg(hotkey.displayString(), QString::fromLatin1(PortalHotkeyRegistrar::shortcutDescription));
    const QString why = reason == HotkeyRegistration::inUse ? QStringLiteral("is already used by another program")
                                                            : QStringLiteral("cannot be typed on this keyboard");
    return QStringLiteral("%1 %2. Choose another one in Preferences.").arg(hotkey.displayString(), why);
}

QString HotkeyManager::keyToPress(const GlobalHotkey& chosen) const
{
    if (!m_registrar.offersGlobalHotkeys())
        return {};
    // If the user chose Ctrl+Shift+V but the desktop reports another binding, the desktop's text
    // is returned; the chosen key is the fallback while it reports none.
    const QString bound = m_registrar.desktopBinding();
    return bound.isEmpty() ? chosen.displayString() : bound;
}

void HotkeyManager::setFailureMessage(const QString& message)
{
    // Done ahead of the comparison below, so the refusal is dropped even when the message was
    // already empty and no change is signalled.
    if (message.isEmpty())
        m_refusal.reset();
    if (message == m_failureMessage)
        return;
    m_failureMessage = message;
    Q_EMIT failureChanged();
}
