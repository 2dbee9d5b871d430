#include "WindowKeyboardHold.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScopedValueRollback>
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
    if (m_phase == Phase::idle) {
        m_kept.clear();
        m_down.clear();
        qApp->installEventFilter(this);
    }
    m_phase = Phase::holding;
    m_deadline.start();
}

void WindowKeyboardHold::release()
{
    if (m_phase != Phase::holding)
        return;
    m_phase = Phase::handingOver;
    m_deadline.stop();
    handOverNext();
}

void WindowKeyboardHold::handOverNext()
{
    if (m_phase != Phase::handingOver)
        return;
    // Read again for each key: one of them (Return, Escape) may move the keyboard on.
    QWindow* window = QGuiApplication::focusWindow();
    if (m_kept.empty() || !window || !window->isVisible()) {
        m_kept.clear();
        stopHolding();
        return;
    }
    const std::unique_ptr<QKeyEvent> key = std::move(m_kept.front());
    m_kept.pop_front();
    // To the window, as the window system gives keys: a panel handles many of its keys there.
    {
        const QScopedValueRollback giving(m_givingKey, true);
        QCoreApplication::sendEvent(window, key.get());
    }
    QMetaObject::invokeMethod(this, &WindowKeyboardHold::handOverNext, Qt::QueuedConnection);
}

void WindowKeyboardHold::stopHolding()
{
    if (m_phase == Phase::idle)
        return;
    m_phase = Phase::idle;
    m_deadline.stop();
    qApp->removeEventFilter(this);
}

// Keys come to a window first and from there to its focus widget: kept at the window, they reach no
// widget. A shortcut is looked up before the key comes, so it is held off too.
bool WindowKeyboardHold::eventFilter(QObject* watched, QEvent* event)
{
    if (m_phase == Phase::idle || m_givingKey || !watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::Show:
        if (m_phase == Phase::holding)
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
