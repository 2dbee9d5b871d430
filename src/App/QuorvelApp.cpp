#include "QuorvelApp.h"

#include "AppDelegate.h"
#include "AppIcon.h"
#include "Model/AppConstants.h"
#include "Platform/UnixSignalWatcher.h"

#include <QApplication>

namespace {

std::shared_ptr<ContentViewModel>& viewModelSlot()
{
    static std::shared_ptr<ContentViewModel> viewModel;
    return viewModel;
}

} // namespace

QuorvelApp::QuorvelApp(QObject* parent)
    : QObject(parent)
    , m_delegate(new AppDelegate(this))
    , m_signals(new UnixSignalWatcher(this))
{
    // Also the icon of entries the user creates by hand.
    QApplication::setWindowIcon(AppIcon::icon());
    connect(m_signals, &UnixSignalWatcher::terminationRequested, qApp, &QCoreApplication::quit);
    connect(qApp, &QCoreApplication::aboutToQuit, m_delegate, &AppDelegate::terminateCleanup);
    m_delegate->applicationDidFinishLaunching();
}

QuorvelApp::~QuorvelApp() = default;

ContentViewModel* QuorvelApp::sharedViewModel() { return viewModelSlot().get(); }

void QuorvelApp::setSharedViewModel(std::shared_ptr<ContentViewModel> viewModel)
{
    viewModelSlot() = std::move(viewModel);
}

QString QuorvelApp::versionText()
{
    return QStringLiteral("Quorvel ") + appVersionDescription();
}
