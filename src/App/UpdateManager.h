#pragma once

#include "Model/SoftwareUpdates.h"
#include "Platform/UpdateCheck.h"

#include <QCoroTask>
#include <functional>
#include <memory>

class DialogPresenter;
class UpdateDialog;
class Updater;
class UserNotificationCenter;

// The running app's side of update checks: hourly checks while "autoCheckForUpdates" is 1, the
// checks the user asks for, and the announcement of what a scheduled check found. A find is shown
// in the update dialog at once while one of our windows is active; otherwise it waits as the
// pending flag (the tray item and the settings button read "Update Available...") with one desktop
// notification whose click opens it. Failed scheduled checks are only logged. Main thread only.
class UpdateManager : public SoftwareUpdates {
    Q_OBJECT
public:
    // Whether one of the application's windows is the active one.
    using ActiveWindowProbe = std::function<bool()>;

    // `dialogs` shows the update dialog.
    UpdateManager(std::unique_ptr<Updater> updater, std::unique_ptr<DialogPresenter> dialogs,
                  UserNotificationCenter& notifications, ActiveWindowProbe hasActiveWindow, QObject* parent = nullptr);
    ~UpdateManager() override;

    // The build's feed, a dialog of its own, the desktop's notifications and Qt's idea of the
    // active application.
    static std::unique_ptr<UpdateManager> create();

    bool canCheckForUpdates() const override;
    bool hasPendingScheduledUpdate() const override { return m_pending; }
    void checkForUpdates() override;
    void setAutomaticChecks(bool enabled) override;

    // The dialog once it was first shown; null before.
    UpdateDialog* dialog() const { return m_dialog.get(); }

    static constexpr auto notificationIdentifier = "QuorvelScheduledUpdateAvailable";
    static constexpr auto notificationTitle = "Quorvel Update Available";
    static QString notificationBody(const QString& version);

Q_SIGNALS:
    // A scheduled check's find now waits for the user, or no longer does.
    void pendingScheduledUpdateChanged(bool hasPendingScheduledUpdate);

private:
    void scheduledCheckFinished(const UpdateCheck& result);
    void startUserCheck();
    QCoro::Task<> runUserCheck();
    void present(const UpdateCheck& result);
    void dialogAnswered(bool accepted);
    void setPending(bool pending);
    void clearScheduledUpdateNotice();
    QCoro::Task<> postScheduledUpdateNotification(UpdateCheck update);
    void notificationActivated(const QString& identifier);

    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<DialogPresenter> m_dialogs;
    UserNotificationCenter& m_notifications;
    ActiveWindowProbe m_hasActiveWindow;
    std::unique_ptr<UpdateDialog> m_dialog;
    bool m_pending = false;
    // The user asked while a scheduled check ran: its answer is shown like the user's own.
    bool m_userWaiting = false;
};
