#include "WindowKeyboardHold.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

WindowKeyboardHold::WindowKeyboardHold()
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(patience);
    connect(&m_deadline, &QTimer::timeout, this, &WindowKeyboardHold::release);
}

WindowKeyboardHold::~WindowKeyboardHold() { stopHolding(); }

void WindowKeyboardHold::holdFromNow()
{
    // A new press while keys are kept keeps them: they still belong to the panel coming.
    if (m_holding)
        return;
    m_holding = true;
    m_kept.clear();
    m_down.clear();
    qApp->installEventFilter(this);
    m_deadline.start();
}

void WindowKeyboardHold::release()
{
    if (!m_holding)
        return;
    stopHolding();
    const auto kept = std::move(m_kept);
    for (const auto& key : kept) {
        // Read again for each key: one of them (Return, Escape) may move the keyboard on.
        const QWindow* window = QGuiApplication::focusWindow();
        QObject* target = QGuiApplication::focusObject();
        if (!window || !window->isVisible() || !target)
            break;
        std::unique_ptr<QEvent> copy(key->clone());
        QCoreApplication::sendEvent(target, copy.get());
    }
}

void WindowKeyboardHold::stopHolding()
{
    if (!m_holding)
        return;
    m_holding = false;
    m_deadline.stop();
    qApp->removeEventFilter(this);
}

// Keys come to a window first and from there to its focus widget: kept at the window, they reach no
// widget. A shortcut is looked up before the key comes, so it is held off too.
bool WindowKeyboardHold::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_holding || !watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::Show:
        m_deadline.start();
        return false;
    case QEvent::ShortcutOverride:
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        keep(*static_cast<QKeyEvent*>(event));
        return true;
    default:
        return false;
    }
}

void WindowKeyboardHold::keep(const QKeyEvent& key)
{
    const quint32 code = key.nativeScanCode();
    if (key.type() == QEvent::KeyPress)
        m_down.insert(code);
    else if (!key.isAutoRepeat() && m_down.erase(code) == 0)
        return;
    m_kept.emplace_back(static_cast<QKeyEvent*>(key.clone()));
}
