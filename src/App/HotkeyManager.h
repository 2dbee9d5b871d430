#pragma once

#include "Model/GlobalHotkey.h"

#include "Platform/HotkeyRegistrar.h"

#include <QObject>
#include <functional>
#include <optional>

// Registers the global hot key and turns each press into one call of the show-window callback on
// a later turn of the main thread. A refused registration is kept as a failure with its message,
// so the user learns that the hot key does nothing. One instance, owned by the application delegate.
class HotkeyManager : public QObject {
    Q_OBJECT
public:
    explicit HotkeyManager(HotkeyRegistrar& registrar, QObject* parent = nullptr);
    ~HotkeyManager() override;

    // Registers `hotkey`, or Ctrl+Shift+V in place of an invalid one. True when it was taken; on a
    // refusal the callback stays stored and presses do nothing.
    bool registerHotkey(const GlobalHotkey& hotkey, std::function<void()> callback);
    // Moves the registration to a valid `hotkey` with the same callback. True when the desktop
    // took it; on a refusal the previous hot key is registered again and no failure is
    // announced: the caller tells the user.
    bool changeHotkey(const GlobalHotkey& hotkey);
    void unregister();
    // Tries a hot key that another program held, or that the keyboard lacked, once more: the
    // program may have let it go. Quiet while it is still refused. True when it is registered.
    bool retryRefused();

    bool isRegistered() const { return m_registered; }
    // Why the last registration was refused, for the user; empty when it was not.
    QString failureMessage() const { return m_failureMessage; }

    static QString failureMessage(const GlobalHotkey& hotkey, HotkeyRegistration reason);
    // The key that opens Quorvel, for people: the desktop's binding where the desktop has the last
    // word, else `chosen`; empty where no program may take a key (a desktop shortcut runs
    // `quorvel --hotkey` there).
    QString keyToPress(const GlobalHotkey& chosen) const;

Q_SIGNALS:
    void failureChanged();
    // A registration was refused, or a registered hot key was lost when the keyboard changed;
    // once for each. `message` is empty when the session has no global hot keys at all.
    void registrationFailed(const QString& message);
    // The desktop bound the hot key anew (the user changed it in the desktop's settings).
    void bindingChanged();

private:
    void release();
    HotkeyRegistration grab(const GlobalHotkey& hotkey);
    void setFailureMessage(const QString& message);
    void fail(const GlobalHotkey& hotkey, HotkeyRegistration reason);

    HotkeyRegistrar& m_registrar;
    std::function<void()> m_showWindowCallback;
    bool m_registered = false;
    GlobalHotkey m_registeredHotkey;
    QString m_failureMessage;
    // Why the last registration was refused; none while registered.
    std::optional<HotkeyRegistration> m_refusal;
};
