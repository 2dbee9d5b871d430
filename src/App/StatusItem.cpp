#include "StatusItem.h"

#include "AppIcon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
}

StatusItem::StatusItem(QMenu* menu, QObject* parent)
    : QObject(parent)
    , m_menu(menu)
{
    m_menu->installEventFilter(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto* watcher = new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusItem::createWhenTrayExists);
        bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
                    SLOT(createWhenTrayExists()));
    }
    createWhenTrayExists();
}

void StatusItem::createWhenTrayExists()
{
    if (m_trayIcon || !(statusNotifierHostRegistered() || xembedTrayExists()))
        return;
    m_trayIcon = new QSystemTrayIcon(AppIcon::icon(), this);
    m_trayIcon->setToolTip(currentToolTip());
    m_trayIcon->setContextMenu(m_menu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &StatusItem::iconActivated);
    m_trayIcon->show();
    Q_EMIT becameAvailable();
}

void StatusItem::setStatusLine(const QString& line)
{
    m_statusLine = line;
    if (m_trayIcon)
        m_trayIcon->setToolTip(currentToolTip());
}

QString StatusItem::currentToolTip() const
{
    return m_statusLine.isEmpty() ? toolTip() : toolTip() + QLatin1Char('\n') + m_statusLine;
}

// The tray opens the menu itself on a right click; a left click (the tray's Activate) opens the
// same one. The menu is placed at the pointer, which a Wayland client neither knows nor may use.
void StatusItem::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger || m_menu->isVisible())
        return;
    if (placesMenusAtPointer())
        m_menu->popup(QCursor::pos());
    else
        Q_EMIT showWindowRequested();
}

bool StatusItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_menu && event->type() == QEvent::Show)
        menuShown();
    else if (watched == m_menu && event->type() == QEvent::Hide)
        menuHidden();
    return QObject::eventFilter(watched, event);
}

// Qt closes every popup as the application goes inactive. The panels hidden a moment before the
// click leave such a change under way (Qt takes a window for active a while after the window
// manager moved the keyboard away), and it would take the menu down as it opens.
void StatusItem::menuShown()
{
    const bool ours = m_menuOpening.isValid() && m_menuOpening.elapsed() < menuOpeningTime.count();
    if (!ours)
        m_menuOpening.start();
    m_menuComesBack = ours || QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void StatusItem::menuHidden()
{
    const bool closedByDeactivation = m_menuComesBack && QGuiApplication::applicationState() != Qt::ApplicationActive
        && m_menuOpening.elapsed() < menuOpeningTime.count();
    m_menuComesBack = false;
    if (!closedByDeactivation)
        return;
    QTimer::singleShot(0, m_menu, [menu = m_menu, at = m_menu->pos()] { menu->popup(at); });
}

bool StatusItem::placesMenusAtPointer() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool StatusItem::statusNotifierHostRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcherService))
        return false;
    QDBusInterface watcher(watcherService, watcherPath, watcherService, bus);
    return watcher.property("IsStatusNotifierHostRegistered").toBool();
}

bool StatusItem::xembedTrayExists()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* const c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const QByteArray name = "_NET_SYSTEM_TRAY_S0";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, false, uint16_t(name.size()), name.constData()), nullptr),
        &std::free);
    if (!atom)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
    return owner && owner->owner != xcb_window_t(XCB_WINDOW_NONE);
}
