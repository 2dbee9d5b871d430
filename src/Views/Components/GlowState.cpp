/*
 * Tracks application and window state to decide whether the glow's timer runs; it owns no real
 * timer, so the caller schedules ticks and compares generations.
 */
#include "GlowState.h"

void GlowState::comeOnScreen(bool appActive, bool windowVisible)
{
    m_isAppActive = appActive;
    m_isWindowVisible = windowVisible;
    startTimer();
}

void GlowState::appDidBecomeActive()
{
    if (m_isAppActive)
        return;
    m_isAppActive = true;
    if (m_isWindowVisible)
        startTimer();
}

void GlowState::appDidResignActive()
{
    if (!m_isAppActive)
        return;
    m_isAppActive = false;
    stopTimer();
}

void GlowState::windowDidHide()
{
    if (!m_isWindowVisible)
        return;
    m_isWindowVisible = false;
    stopTimer();
}

void GlowState::windowDidShow()
{
    if (m_isWindowVisible)
        return;
    m_isWindowVisible = true;
    if (m_isAppActive)
        startTimer();
}

void GlowState::advancePhase()
{
    // Index 44 (352 degrees) wraps to 0.
    m_phaseIndex = (m_phaseIndex + 1) % phaseCount;
}

void GlowState::startTimer()
{
    m_timerRunning = true;
    // A new number outdates pending ticks, even when the timer was already running.
    ++m_timerGeneration;
}

void GlowState::stopTimer()
{
    m_timerRunning = false;
}
