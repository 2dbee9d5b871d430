#include "PanelSwitchKeys.h"

#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Views/Components/FocusChain.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

PanelSwitchKeys::PanelSwitchKeys(ShellHost& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
    qApp->installEventFilter(this);
}

bool PanelSwitchKeys::isSwitchKey(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers held = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key == Qt::Key_F6)
        return held == Qt::NoModifier;
    return (key == Qt::Key_Tab || key == Qt::Key_Backtab) && held == Qt::ControlModifier;
}

bool PanelSwitchKeys::eventFilter(QObject* watched, QEvent* event)
{
    // A key press reaches the window first, then its focused widget: the window's turn decides.
    // An open menu owns the keys.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType() || QApplication::activePopupWidget())
        return false;
    const auto* press = static_cast<QKeyEvent*>(event);
    return isSwitchKey(press->key(), press->modifiers()) && switchPanels();
}

bool PanelSwitchKeys::switchPanels()
{
    using Panel = ShellHost::Panel;
    std::optional<Panel> target;
    if (m_host.isPanelActive(Panel::main))
        target = Panel::detail;
    else if (m_host.isPanelActive(Panel::detail))
        target = Panel::main;
    if (!target)
        return false;
    if (m_host.isDialogUp() || !m_host.isPanelVisible(*target))
        return true;
    m_host.makeKeyAndOrderFront(*target);
    // Once the window system has made it active: a panel never focused yet starts at its first control.
    Platform::mainScheduler().post([] {
        if (QWidget* window = QApplication::activeWindow(); window && !window->focusWidget())
            FocusChain::focusNext(window);
    });
    return true;
}
