#pragma once

#include <QtGlobal>

// When the prompt field's glow turns. The phase moves 8 degrees per tick (45 ticks a turn) while
// the tick timer runs; coming on screen always starts the timer, whatever the application and
// window states are, and the four receivers start or stop it from the states last seen.
class GlowState {
public:
    static constexpr int phaseStepDegrees = 8;
    static constexpr int phaseCount = 360 / phaseStepDegrees;

    // The view came on screen. Always (re)starts the timer.
    void comeOnScreen(bool appActive, bool windowVisible);
    void appDidBecomeActive();
    void appDidResignActive();
    void windowDidHide();
    void windowDidShow();
    // One timer tick.
    void advancePhase();

    double phase() const { return m_phaseIndex * phaseStepDegrees; }
    int phaseIndex() const { return m_phaseIndex; }
    bool isTimerRunning() const { return m_timerRunning; }
    // Counts timer starts; a tick of an older start is stale.
    quint64 timerGeneration() const { return m_timerGeneration; }
    bool isAppActive() const { return m_isAppActive; }
    bool isWindowVisible() const { return m_isWindowVisible; }

private:
    void startTimer();
    void stopTimer();

    int m_phaseIndex = 0;
    bool m_isAppActive = true;
    bool m_isWindowVisible = true;
    bool m_timerRunning = false;
    quint64 m_timerGeneration = 0;
};
