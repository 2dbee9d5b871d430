#pragma once

#include <QObject>
#include <chrono>
#include <functional>

class QAbstractButton;
class QDialog;
class QKeyEvent;

// Holds back the keys that reach a dialog before anyone could have read it: keys typed for the
// window it came up over, and repeats of a key held down. Only a key that cancels passes then, so
// a question is never answered by a key pressed before it was on screen.
class DialogKeyGuard : public QObject {
public:
    // From the dialog's showing or activation on.
    static constexpr std::chrono::milliseconds readingTime { 500 };

    // Whether a key press is held back.
    static bool holdsBack(std::chrono::nanoseconds sinceShown, bool autoRepeat, bool cancels);

    // `cancelButton`: the dialog's button that answers "no"; none when it has none.
    DialogKeyGuard(QDialog& dialog, std::function<QAbstractButton*()> cancelButton);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isInDialog(const QObject* object) const;
    bool cancels(const QKeyEvent& event) const;
    QAbstractButton* buttonPressedBy(const QKeyEvent& event) const;

    QDialog& m_dialog;
    std::function<QAbstractButton*()> m_cancelButton;
    std::chrono::nanoseconds m_shownAt {};
};
