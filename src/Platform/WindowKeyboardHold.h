#pragma once

#include "KeyboardHold.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <set>
#include <deque>

class QKeyEvent;

// The keyboard hold where no program may grab the keyboard (Wayland). From the moment the hot key
// reaches us, the keys typed into any window of ours (the panel shown first, while the one with the
// prompt is still coming) are kept from it, and once the panel the press meant has the keyboard they
// are given to it in the order typed, as if typed there: one a turn, as the window system gives
// keys, since a key may move the focus on only a turn later (the history's first letter opens its
// search field), and keys typed meanwhile wait behind them. Keys typed before a window of ours has
// the keyboard still go to the program in front: only the compositor could keep those. Main thread
// only.
class WindowKeyboardHold : public QObject, public KeyboardHold {
    Q_OBJECT
public:
    WindowKeyboardHold();
    ~WindowKeyboardHold() override;

    bool isHolding() const override { return m_phase != Phase::idle; }
    void holdFromNow() override;
    void release() override;

    // The longest keys stay kept when the panel never takes the keyboard, counted from the hot key
    // and again from each window of ours that shows meanwhile: a loaded desktop may take seconds to
    // capture the selection and bring the panels, and the keys are theirs until then.
    static constexpr std::chrono::milliseconds patience { 3000 };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Phase { idle, holding, handingOver };

    void handOverNext();
    // Keeps a key typed into one of our windows, but not the release of a key pressed before the
    // hold (the hot key's own).
    void keep(const QKeyEvent& key);
    void stopHolding();

    Phase m_phase = Phase::idle;
    bool m_givingKey = false;
    std::deque<std::unique_ptr<QKeyEvent>> m_kept;
    std::set<quint32> m_down;
    QTimer m_deadline;
};
