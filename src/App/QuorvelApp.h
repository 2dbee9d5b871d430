#pragma once

#include <QObject>
#include <memory>

class AppDelegate;
class ContentViewModel;
class UnixSignalWatcher;

// The running application: publishes the one view model, makes the application delegate and
// runs its launch; quits on a termination signal and cleans up before the end.
class QuorvelApp : public QObject {
    Q_OBJECT
public:
    explicit QuorvelApp(QObject* parent = nullptr);
    ~QuorvelApp() override;

    AppDelegate* delegate() const { return m_delegate; }

    // The process-wide slot of the one view model; empty until it is made.
    static ContentViewModel* sharedViewModel();
    static void setSharedViewModel(std::shared_ptr<ContentViewModel> viewModel);

    static QString versionText();

private:
    AppDelegate* m_delegate;
    UnixSignalWatcher* m_signals;
};
