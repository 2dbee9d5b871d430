#include "QuorvelApp.h"

#include "StatusItem.h"
#include "Platform/UnixSignalWatcher.h"

#include "BuildInfo.h"

#include <QApplication>

QuorvelApp::QuorvelApp(QObject* parent)
    : QObject(parent)
    , m_statusItem(new StatusItem(this))
    , m_signals(new UnixSignalWatcher(this))
{
    connect(m_statusItem, &StatusItem::quitRequested, qApp, &QCoreApplication::quit);
    connect(m_signals, &UnixSignalWatcher::terminationRequested, qApp, &QCoreApplication::quit);
}

QString QuorvelApp::versionText()
{
    return QStringLiteral("Quorvel %1 (%2)").arg(QLatin1String(BuildInfo::version), QLatin1String(BuildInfo::buildDate));
}
