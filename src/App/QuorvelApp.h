#pragma once

#include <QObject>
#include <memory>

class AppDelegate;
class ContentViewModel;
class ServicesDoor;
class SingleInstance;
class UnixSignalWatcher;
struct InstanceRequest;

// The running application: makes and publishes the one view model, then the application delegate
// with its launch; quits on a termination signal and cleans up before the end.
class QuorvelApp : public QObject {
    Q_OBJECT
public:
    explicit QuorvelApp(QObject* parent = nullptr);
    ~QuorvelApp() override;

    AppDelegate* delegate() const { return m_delegate; }

    // Answers later starts through `instance` and other programs through the session bus, then
    // handles this start's own request.
    void openDoors(SingleInstance& instance, const InstanceRequest& ownRequest);

    // The process-wide slot of the one view model; empty until it is made.
    static ContentViewModel* sharedViewModel();
    static void setSharedViewModel(std::shared_ptr<ContentViewModel> viewModel);

    static QString versionText();

    // Ends the run: the event loops stop and the clean-up runs, whatever windows are up. Qt's own
    // quit asks every window to close first, and our windows refuse the user's close.
    static void quit();

private:
    AppDelegate* m_delegate;
    UnixSignalWatcher* m_signals;
    ServicesDoor* m_servicesDoor = nullptr;
};
