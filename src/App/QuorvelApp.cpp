#include "QuorvelApp.h"

#include "AppDelegate.h"
#include "AppIcon.h"
#include "InstanceRequest.h"
#include "ServicesDoor.h"
#include "SingleInstance.h"
#include "WidgetWindowSystem.h"
#include "AI/LocalModelHolder.h"
#include "History/ClipboardManager.h"
#include "Model/AppConstants.h"
#include "Platform/Platform.h"
#include "Platform/PrivateFiles.h"
#include "Platform/UnixSignalWatcher.h"
#include "Runtime/EfficientNetImageClassifier.h"
#include "Views/Components/PanelWarmUp.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QtConcurrent>
#include <utility>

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
    // Files made by an older version, another program or a looser umask become the user's alone.
    PrivateFiles::restrictAppFolders();
    // The panels are widgets: they are placed through their widgets.
    Platform::setWindowSystem(std::make_unique<WidgetWindowSystem>());
    // Reads its weights with the first image, on the worker that analyses it.
    Platform::setImageClassifier(std::make_unique<EfficientNetImageClassifier>());
    Platform::createServices();
    // The view model waits for the history; what the first panel will need is done meanwhile.
    PanelWarmUp::runWhile(&ClipboardManager::isLoadingShared);
    setSharedViewModel(std::make_shared<ContentViewModel>());
    m_delegate = new AppDelegate(this);
    // Also the icon of entries the user creates by hand.
    QApplication::setWindowIcon(AppIcon::icon());
    connect(m_signals, &UnixSignalWatcher::terminationRequested, qApp, [] { quit(); });
    connect(qApp, &QCoreApplication::aboutToQuit, m_delegate, &AppDelegate::terminateCleanup);
    m_delegate->applicationDidFinishLaunching();
}

// The panels that show the view model go first, then the view model, before the application
// object does.
QuorvelApp::~QuorvelApp()
{
    delete std::exchange(m_delegate, nullptr);
    setSharedViewModel(nullptr);
    // The on-device model is handed back to mlx before main returns: mlx makes its allocator when
    // the first model loads, after the holder, so among the statics at exit it would go first.
    LocalModelHolder::setShared(nullptr);
}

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

void QuorvelApp::quit() { QCoreApplication::exit(0); }

QString QuorvelApp::versionText()
{
    return QStringLiteral("Quorvel ") + appVersionDescription();
}
