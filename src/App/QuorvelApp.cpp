#include "QuorvelApp.h"

#include "AppIcon.h"
#include "StatusItem.h"
#include "Model/AppConstants.h"
#include "Platform/UnixSignalWatcher.h"

#include <QApplication>

QuorvelApp::QuorvelApp(QObject* parent)
    : QObject(parent)
    , m_statusItem(new StatusItem(this))
    , m_signals(new UnixSignalWatcher(this))
{
    // Also the icon of entries the user creates by hand.
    QApplication::setWindowIcon(AppIcon::icon());
    connect(m_statusItem, &StatusItem::quitRequested, qApp, &QCoreApplication::quit);
    connect(m_signals, &UnixSignalWatcher::terminationRequested, qApp, &QCoreApplication::quit);
}

QString QuorvelApp::versionText()
{
    return QStringLiteral("Quorvel ") + appVersionDescription();
}
