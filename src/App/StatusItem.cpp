#include "StatusItem.h"

#include "AppIcon.h"

#include <QMenu>
#include <QSystemTrayIcon>

StatusItem::StatusItem(QObject* parent)
    : QObject(parent)
    , m_menu(new QMenu)
    , m_trayIcon(new QSystemTrayIcon(AppIcon::icon(), this))
{
    m_menu->addAction(tr("Quit"), this, &StatusItem::quitRequested);
    m_trayIcon->setToolTip(QStringLiteral("Quorvel"));
    m_trayIcon->setContextMenu(m_menu);
    m_trayIcon->show();
}

StatusItem::~StatusItem()
{
    delete m_menu;
}
