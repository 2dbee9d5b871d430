#pragma once

#include "Platform/HotkeyRegistrar.h"

#include <QList>
#include <optional>

// A registrar for tests: other programs' combinations are set by the test, presses are simulated.
class InMemoryHotkeyRegistrar : public HotkeyRegistrar {
public:
    HotkeyRegistration registerHotkey(QKeyCombination combination, std::function<void()> pressed) override;
    void unregisterHotkey() override;
    void setLostHandler(std::function<void(HotkeyRegistration reason)> lost) override { m_lost = std::move(lost); }

    void setTakenByOtherProgram(QKeyCombination combination) { m_takenByOthers.append(combination); }
    void letGoByOtherProgram(QKeyCombination combination) { m_takenByOthers.removeAll(combination); }
    void setNextResult(HotkeyRegistration result) { m_nextResult = result; }
    bool offersGlobalHotkeys() const override { return m_offersGlobalHotkeys; }
    void setOffersGlobalHotkeys(bool offers) { m_offersGlobalHotkeys = offers; }
    QString desktopBinding() const override { return m_desktopBinding; }
    // The user binds the hot key to `trigger` (empty: no key) in the desktop's settings.
    void rebindInDesktop(const QString& trigger);
    // The combinations this process holds now (never more than one).
    QList<QKeyCombination> grabs() const;
    int registrationCount() const { return m_registrationCount; }
    // A press of `combination`: posts the callback on the main scheduler when it is registered.
    void press(QKeyCombination combination);
    // The keyboard changed and the combination could not be grabbed again.
    void loseRegistration(HotkeyRegistration reason);

private:
    std::optional<QKeyCombination> m_grab;
    std::function<void()> m_pressed;
    std::function<void(HotkeyRegistration)> m_lost;
    QList<QKeyCombination> m_takenByOthers;
    std::optional<HotkeyRegistration> m_nextResult;
    int m_registrationCount = 0;
    bool m_offersGlobalHotkeys = true;
    QString m_desktopBinding;
};
