/*
 * Brings two kinds of update check to one dialog. A user's check clears any waiting notice, goes
 * through the scheduler and a coroutine and ends in `present`; a scheduled one arrives in
 * `scheduledCheckFinished`, which shows it, logs it, drops it, or sets `m_pending` and posts a
 * notification. `m_pending` is the state they share: asking by hand or answering the dialog clears
 * it, and a notification still awaiting permission is then not posted. Work that resumes later
 * holds a QPointer, since the manager may be gone by then.
 */
#include "UpdateManager.h"

#include "UpdateDialog.h"
#include "Views/Components/WidgetDialogPresenter.h"
#include "Model/AppConstants.h"
#include "Model/AppSettings.h"
#include "Platform/BundleInfo.h"
#include "Platform/Logging.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Platform/Updater.h"
#include "Platform/UserNotificationCenter.h"
#include "Platform/Workspace.h"

#include <QGuiApplication>
#include <QPointer>

namespace {

QString currentVersion() { return Platform::bundleInfo().string(BundleInfo::shortVersionKey).value_or(QString()); }

} // namespace

UpdateManager::UpdateManager(std::unique_ptr<Updater> updater, std::unique_ptr<DialogPresenter> dialogs,
                             UserNotificationCenter& notifications, ActiveWindowProbe hasActiveWindow, QObject* parent)
    : m_updater(std::move(updater))
    , m_dialogs(std::move(dialogs))
    , m_notifications(notifications)
    , m_hasActiveWindow(std::move(hasActiveWindow))
{
    setParent(parent);
    connect(m_updater.get(), &Updater::scheduledCheckFinished, this, &UpdateManager::scheduledCheckFinished);
    connect(m_updater.get(), &Updater::canCheckForUpdatesChanged, this, &SoftwareUpdates::changed);
    connect(&m_notifications, &UserNotificationCenter::activated, this, &UpdateManager::notificationActivated);
    // Comes after the connections, so no signal that this call causes is missed.
    m_updater->setAutomaticChecks(AppSettings::currentAutoCheckForUpdates() == 1);
}

// Defined here, where `Updater` and `UpdateDialog` are complete types. Members go in reverse
// order, so `m_dialog` can still dismiss itself through `m_dialogs`.
UpdateManager::~UpdateManager() = default;

std::unique_ptr<UpdateManager> UpdateManager::create()
{
    return std::make_unique<UpdateManager>(std::make_unique<Updater>(updateFeedURL(), currentVersion()),
                                           std::make_unique<WidgetDialogPresenter>(nullptr),
                                           Platform::userNotificationCenter(),
                                           [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
}

bool UpdateManager::canCheckForUpdates() const { return m_updater->canCheckForUpdates(); }

QString UpdateManager::notificationBody(const QString& version)
{
    if (version.isEmpty())
        return QStringLiteral("A new version of Quorvel is available. Click to review and install it.");
    return QStringLiteral("Quorvel ") + version + QStringLiteral(" is available. Click to review and install it.");
}

void UpdateManager::setAutomaticChecks(bool enabled)
{
    m_updater->setAutomaticChecks(enabled);
    // The override hides the base class's handling, so it is called explicitly once the updater
    // has been switched.
    SoftwareUpdates::setAutomaticChecks(enabled);
}

void UpdateManager::checkForUpdates()
{
    clearScheduledUpdateNotice();
    Platform::mainScheduler().post([self = QPointer(this)] {
        if (self)
            self->startUserCheck();
    });
}

// Without a feed the waiting branch is skipped and the check runs at once, so that its result is
// still presented.
void UpdateManager::startUserCheck()
{
    // Never a second check at once: the running one answers the user.
    if (m_updater->hasFeed() && !m_updater->canCheckForUpdates()) {
        // Taken back by `scheduledCheckFinished`, which then presents whatever the outcome is, a
        // failure or "up to date" included.
        m_userWaiting = true;
        return;
    }
    runUserCheck();
}

QCoro::Task<> UpdateManager::runUserCheck()
{
    QPointer self(this);
    const UpdateCheck result = co_await m_updater->check();
    if (self)
        self->present(result);
}

void UpdateManager::scheduledCheckFinished(const UpdateCheck& result)
{
    // Reads and resets in one step, so one request turns only one scheduled result into a dialog.
    if (std::exchange(m_userWaiting, false)) {
        present(result);
        return;
    }
    switch (result.outcome) {
    case UpdateCheck::Outcome::failed:
        qCWarning(lcApp) << "A scheduled update check failed:" << result.error;
        return;
    case UpdateCheck::Outcome::upToDate:
        return;
    case UpdateCheck::Outcome::found:
        if (m_hasActiveWindow()) {
            clearScheduledUpdateNotice();
            present(result);
            return;
        }
        // Must precede the post, which gives up when the flag is not set.
        setPending(true);
        postScheduledUpdateNotification(result);
        return;
    }
}

void UpdateManager::present(const UpdateCheck& result)
{
    // Made once and reused: a second connection would handle each answer twice.
    if (!m_dialog) {
        m_dialog = std::make_unique<UpdateDialog>(*m_dialogs);
        connect(m_dialog.get(), &UpdateDialog::answered, this, &UpdateManager::dialogAnswered);
    }
    m_dialog->present(UpdateDialogContent::forCheck(result, currentVersion()));
}

// Closing the dialog ends the update's handling, whatever the answer.
void UpdateManager::dialogAnswered(bool accepted)
{
    // Only a found update carries a page; for the other outcomes the button merely closes the
    // dialog.
    const QUrl page = m_dialog->content().page;
    if (accepted && !page.isEmpty() && !Platform::workspace().openURL(page))
        qCWarning(lcApp) << "No program opened the download page" << page;
    clearScheduledUpdateNotice();
}

void UpdateManager::setPending(bool pending)
{
    // Listeners hear real changes only: a second find while one is pending emits nothing, though
    // its notification is still posted.
    if (pending == m_pending)
        return;
    m_pending = pending;
    Q_EMIT pendingScheduledUpdateChanged(pending);
    Q_EMIT changed();
}

void UpdateManager::clearScheduledUpdateNotice()
{
    if (!m_pending)
        return;
    setPending(false);
    m_notifications.remove(QString::fromLatin1(notificationIdentifier));
}

// Takes the result by value: the coroutine outlives the caller's reference while it waits for
// permission.
QCoro::Task<> UpdateManager::postScheduledUpdateNotification(UpdateCheck update)
{
    QPointer self(this);
    UserNotificationCenter& notifications = m_notifications;
    const bool authorised = co_await notifications.requestAuthorization();
    // Answered meanwhile (menu, settings, dialog): nothing is left to announce.
    if (!authorised || !self || !self->m_pending)
        co_return;
    notifications.add(QString::fromLatin1(notificationIdentifier),
                      { QString::fromLatin1(notificationTitle), notificationBody(update.shownVersion()) });
}

void UpdateManager::notificationActivated(const QString& identifier)
{
    // The signal names whichever notification was clicked, so others are ignored, as is a click
    // after the notice was cleared. The click starts a fresh check instead of showing the old
    // result.
    if (identifier == QLatin1String(notificationIdentifier) && m_pending)
        checkForUpdates();
}
