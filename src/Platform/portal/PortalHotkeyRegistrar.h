#pragma once

#include "Platform/HotkeyRegistrar.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>
#include <chrono>

// The hot key through the desktop portal's GlobalShortcuts interface (a Wayland session whose
// portal offers it, KDE's). Each registration is a portal session with one shortcut, the chord
// offered as its preferred trigger; the desktop has the last word on the key, and the user may
// change it in the desktop's shortcut settings. The portal answers later: registerHotkey() says
// `registered` at once, and a refusal, or a shortcut the desktop bound to no key or to another
// one, comes through the lost handler. Such a shortcut keeps its session, so the key the desktop's
// settings give it works; a key the user gives it there later is taken as theirs. Main thread only.
class PortalHotkeyRegistrar : public QObject, public HotkeyRegistrar {
    Q_OBJECT
public:
    static constexpr auto interface = "org.freedesktop.portal.GlobalShortcuts";
    static constexpr auto shortcutId = "grab-selected-text";
    static constexpr auto shortcutDescription = "Grab the selected text and open Quorvel";
    // The same in every session: KDE names the shortcut's group in its settings after it, and
    // keeps the key the user gave it there from one run to the next.
    static constexpr auto sessionToken = "Quorvel";

    // Whether the session bus's portal gives global shortcuts: it offers the interface and makes a
    // session there (a portal running KDE's backend outside KDE offers the interface and ends every
    // session). Blocks for up to twice `timeout`; a portal slow to make the session counts as giving
    // them, and a later registration tells.
    static bool givesShortcuts(std::chrono::milliseconds timeout);

    explicit PortalHotkeyRegistrar(const QDBusConnection& connection);
    ~PortalHotkeyRegistrar() override;

    HotkeyRegistration registerHotkey(QKeyCombination combination, std::function<void()> pressed) override;
    void unregisterHotkey() override;
    void setLostHandler(std::function<void(HotkeyRegistration reason)> lost) override { m_lost = std::move(lost); }

    QString desktopBinding() const override { return m_trigger; }
    // The chord in the shortcuts specification's form: "CTRL+SHIFT+v".
    static QString preferredTrigger(QKeyCombination combination);

private Q_SLOTS:
    // Takes the whole message: a typed slot is refused until QtDBus has registered its types.
    void onActivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);

private:
    void bind(quint64 generation, const QString& session, QKeyCombination combination);
    void closeSession();
    void lose(HotkeyRegistration reason);
    void connectSignal(const char* name, const char* slot, bool connect);

    QDBusConnection m_connection;
    std::function<void()> m_pressed;
    std::function<void(HotkeyRegistration)> m_lost;
    QString m_session;
    QString m_trigger;
    // Answers for a registration that was replaced since are dropped.
    quint64 m_generation = 0;
};
