#include "QuorvelApp.h"

#include "StatusItem.h"
#include "Model/AppConstants.h"
#include "Platform/UnixSignalWatcher.h"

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
    return QStringLiteral("Quorvel ") + appVersionDescription();
}
