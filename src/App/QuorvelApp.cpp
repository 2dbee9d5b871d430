#include "QuorvelApp.h"

#include "AppDelegate.h"
#include "AppIcon.h"
#include "InstanceRequest.h"
#include "ServicesDoor.h"
#include "SingleInstance.h"
#include "WidgetWindowSystem.h"
#include "Model/AppConstants.h"
#include "Platform/Platform.h"
#include "Platform/UnixSignalWatcher.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QtConcurrent>

namespace {

std::shared_ptr<ContentViewModel>& viewModelSlot()
{
    static std::shared_ptr<ContentViewModel> viewModel;
    return viewModel;
}

} // namespace

QuorvelApp::QuorvelApp(QObject* parent)
    : QObject(parent)
    , m_delegate(nullptr)
    , m_signals(new UnixSignalWatcher(this))
{
    // The panels are widgets: they are placed through their widgets.
    Platform::setWindowSystem(std::make_unique<WidgetWindowSystem>());
    Platform::createServices();
    setSharedViewModel(std::make_shared<ContentViewModel>());
    m_delegate = new AppDelegate(this);
    // Also the icon of entries the user creates by hand.
    QApplication::setWindowIcon(AppIcon::icon());
    connect(m_signals, &UnixSignalWatcher::terminationRequested, qApp, &QCoreApplication::quit);
    connect(qApp, &QCoreApplication::aboutToQuit, m_delegate, &AppDelegate::terminateCleanup);
    m_delegate->applicationDidFinishLaunching();
}

// The view model goes before the application object does.
QuorvelApp::~QuorvelApp() { setSharedViewModel(nullptr); }

void QuorvelApp::openDoors(SingleInstance& instance, const InstanceRequest& ownRequest)
{
    const bool listening = instance.listen([delegate = m_delegate](const QByteArray& data) {
        // A request may hold up to 64 MB: it is read on a worker and handled here.
        return QtConcurrent::run([data] { return InstanceRequest::decoded(data); })
            .then(delegate, [delegate](const std::optional<InstanceRequest>& request) {
                return InstanceRequest::answer(request, [delegate](const InstanceRequest& readable) {
                    return delegate->handleInstanceRequest(readable);
                });
            });
    });
    if (!listening)
        qWarning("Quorvel: later starts cannot reach this one: %s", qPrintable(instance.socketPath()));
    m_servicesDoor = new ServicesDoor(
        [delegate = m_delegate](const QString& text, const QString& html) { return delegate->fixText(text, html); }, this);
    if (!m_servicesDoor->registerOnSessionBus())
        qWarning("Quorvel: no session bus or name taken; the services door stays closed");
    if (!ownRequest.isEmpty())
        m_delegate->handleInstanceRequest(ownRequest);
}

ContentViewModel* QuorvelApp::sharedViewModel() { return viewModelSlot().get(); }

void QuorvelApp::setSharedViewModel(std::shared_ptr<ContentViewModel> viewModel)
{
    viewModelSlot() = std::move(viewModel);
}

QString QuorvelApp::versionText()
{
    return QStringLiteral("Quorvel ") + appVersionDescription();
}
