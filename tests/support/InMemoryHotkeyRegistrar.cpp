/*
 * Keeps at most one grab with its callback and lets tests play the other side: a rival program, a
 * key press, a lost grab or a rebinding in the desktop.
 */
#include "InMemoryHotkeyRegistrar.h"

#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

HotkeyRegistration InMemoryHotkeyRegistrar::registerHotkey(QKeyCombination combination, std::function<void()> pressed)
{
    // The old grab goes first and stays gone even when the new combination is refused.
    unregisterHotkey();
    ++m_registrationCount;
    HotkeyRegistration result = m_takenByOthers.contains(combination) ? HotkeyRegistration::inUse : HotkeyRegistration::registered;
    // A result set by the test overrules the check above and is used up by this one registration.
    if (m_nextResult)
        result = *std::exchange(m_nextResult, std::nullopt);
    if (result != HotkeyRegistration::registered)
        return result;
    m_grab = combination;
    m_pressed = std::move(pressed);
    return result;
}

void InMemoryHotkeyRegistrar::unregisterHotkey()
{
    m_grab.reset();
    m_pressed = nullptr;
}

QList<QKeyCombination> InMemoryHotkeyRegistrar::grabs() const
{
    return m_grab ? QList<QKeyCombination> { *m_grab } : QList<QKeyCombination> {};
}

void InMemoryHotkeyRegistrar::press(QKeyCombination combination)
{
    if (m_grab != combination || !m_pressed)
        return;
    Platform::mainScheduler().post(m_pressed);
}

void InMemoryHotkeyRegistrar::loseRegistration(HotkeyRegistration reason)
{
    // Cleared before the handler runs, so a handler that registers again keeps its new grab.
    unregisterHotkey();
    if (m_lost)
        m_lost(reason);
}

void InMemoryHotkeyRegistrar::rebindInDesktop(const QString& trigger)
{
    m_desktopBinding = trigger;
    // The grab itself stays as it was; an empty trigger is reported as not bound.
    if (m_lost)
        m_lost(trigger.isEmpty() ? HotkeyRegistration::notBoundByDesktop : HotkeyRegistration::registered);
}
