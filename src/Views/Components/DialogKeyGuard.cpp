/*
 * Filters the application's events to swallow key presses that reach one dialog too early. Showing
 * or activating the dialog stamps m_shownAt, and each key press inside it is then measured against
 * that time. holdsBack() decides, with cancels() telling it whether the key would answer "no".
 */
#include "DialogKeyGuard.h"

#include "Platform/Clock.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QWindow>

DialogKeyGuard::DialogKeyGuard(QDialog& dialog, std::function<QAbstractButton*()> cancelButton)
    : QObject(&dialog)
    , m_dialog(dialog)
    , m_cancelButton(std::move(cancelButton))
{
    // Keys reach the dialog's window first, then its focus widget; shortcuts and the dialog's
    // own key handling come after both.
    QCoreApplication::instance()->installEventFilter(this);
}

bool DialogKeyGuard::holdsBack(std::chrono::nanoseconds sinceShown, bool autoRepeat, bool cancels)
{
    // Return is held at 300 ms and passes at 500 ms; an auto-repeat is held however long the
    // dialog has been up.
    return !cancels && (autoRepeat || sinceShown < readingTime);
}

bool DialogKeyGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WindowActivate:
        // A dialog that comes back to the front is read anew.
        if (watched == &m_dialog)
            m_shownAt = Platform::clock().uptime();
        break;
    case QEvent::KeyPress: {
        if (!isInDialog(watched))
            break;
        const auto& key = *static_cast<QKeyEvent*>(event);
        // Returning true ends the event's delivery, so neither the focus widget nor a shortcut
        // sees the key.
        return holdsBack(Platform::clock().uptime() - m_shownAt, key.isAutoRepeat(), cancels(key));
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool DialogKeyGuard::isInDialog(const QObject* object) const
{
    // The dialog's native window is a QWindow, not a QWidget, so the cast below would miss it.
    if (object == m_dialog.windowHandle())
        return true;
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && widget->window() == &m_dialog;
}

bool DialogKeyGuard::cancels(const QKeyEvent& event) const
{
    if (event.key() == Qt::Key_Escape && event.modifiers() == Qt::NoModifier)
        return true;
    // The cancel button is looked up at each press, so the answer follows the dialog's current
    // buttons.
    QAbstractButton* pressed = buttonPressedBy(event);
    return pressed && m_cancelButton && pressed == m_cancelButton();
}

// The button that Return, Enter or Space would press; none for other keys.
QAbstractButton* DialogKeyGuard::buttonPressedBy(const QKeyEvent& event) const
{
    // Null when the focus is on something other than a button, so Space in a text field presses
    // nothing.
    auto* focused = qobject_cast<QAbstractButton*>(m_dialog.focusWidget());
    if (event.key() == Qt::Key_Space)
        return focused;
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter)
        return nullptr;
    // A focused button that takes Return comes before the dialog's default button.
    if (auto* push = qobject_cast<QPushButton*>(focused); push && (push->autoDefault() || push->isDefault()))
        return push;
    for (QPushButton* button : m_dialog.findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isVisible())
            return button;
    }
    return nullptr;
}
