#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>

class Scheduler;
class WindowSystem;
class QWidget;
class QWindow;

// A dialog or sheet of ours that closes while it holds the keyboard hands it back to the window
// it belongs to. Window managers pass the focus on by their own rules otherwise, and most skip
// windows that stay out of the taskbar, as our panels do: the keyboard would land in another
// program while the panels stay up. The keyboard moves to the owner before the dialog leaves the
// screen, where the window system allows it, so no key goes astray meanwhile; the window manager
// is asked too. Watches every widget of the application. Main thread only.
class DialogFocusReturn : public QObject {
    Q_OBJECT
public:
    // `returned` runs after each hand-back, for a look at where the keyboard went in the end.
    DialogFocusReturn(Scheduler& scheduler, WindowSystem& windows, std::function<void()> returned,
                      QObject* parent = nullptr);
    ~DialogFocusReturn() override;

    // The window that takes the keyboard back when `window` closes: its parent's window while that
    // is on screen; null for windows that belong to none and for popups, whose keyboard grab
    // already returns it.
    static QWidget* returnTarget(const QWidget* window);
    // A dialog or a framed window of its own (Preferences) takes the keyboard as it shows; the
    // frameless panels come up without it.
    static bool takesKeyboardOnShow(const QWidget* window);
    // Makes `owner` the active window on the next turn: asked at once, the window manager would
    // still be passing the focus on from the closed window and override the request. Some (xfwm4)
    // pass it on after granting the request, when they let go of the closed window `leaving`, which
    // a loaded desktop does late: the keyboard leaving the application before that, or within
    // `retryWindow` after it, is sent back once more. Where the window system does not tell when the
    // window manager lets go, the time runs from the request. A move that the window system's clock
    // puts more than `passOnWindow` after the window manager let go is the user's, however late we
    // hear of it, and stays.
    void returnKeyboard(QWidget* owner, quintptr leaving = 0);
    // The window manager has just been asked to give `dialog` the keyboard. Closed before it has
    // it (a fresh show of its panel takes it down), it hands the keyboard back all the same: the
    // request would otherwise leave it with the program in front. Holds for `askWait`.
    void keyboardAskedFor(QWidget* dialog);

    static constexpr std::chrono::milliseconds retryWindow { 500 };
    // The longest wait for the window manager to let go of the closed window.
    static constexpr std::chrono::milliseconds releaseWait { 10000 };
    static constexpr std::chrono::milliseconds askWait { 1000 };
    // The longest the window manager takes, by its own clock, to pass the keyboard on once it let go.
    static constexpr std::chrono::milliseconds passOnWindow { 250 };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Hands the keyboard over the moment the dialog's window starts to hide, before it is unmapped.
    void watchDialog(QWidget* dialog);
    void dialogHiding(QWidget* dialog);
    // False when the owner is gone from the screen or another window of ours holds the keyboard:
    // the hand-back never takes it from one of our windows.
    bool activate(QWidget* owner);
    static bool anotherWindowHasKeyboard(const QWidget* owner);
    void keyboardMoved(QWindow* window);
    bool movedByTheUser() const;
    void cancelPending();
    void armRetry(QWidget* owner, quintptr leaving);
    void endRetryAfter(std::chrono::milliseconds delay);
    void managedWindowsChanged();

    Scheduler& m_scheduler;
    WindowSystem& m_windows;
    std::function<void()> m_returned;
    QPointer<QWidget> m_pendingOwner;
    QPointer<QWidget> m_retryOwner;
    QPointer<QWidget> m_asked;
    quint64 m_askGeneration = 0;
    // The closed window the retry is about; the same while the window manager still holds it.
    quintptr m_retryClosed = 0;
    quintptr m_retryLeaving = 0;
    // Counts the retries armed, so that a wait of an earlier one ends nothing.
    quint64 m_retryGeneration = 0;
};
