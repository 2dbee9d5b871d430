/*
 * Runs UpdateManager and UpdateDialog from the hourly timer to the user's answer, with real
 * requests to a local HTTP server but a clock that moves when told to. A check starts from the
 * clock or from the user, fetches the feed, and ends as a dialog, as a flag with a notification,
 * or silently. Two kinds of time are mixed: the manual clock drives the hourly check and the
 * time-out, while the QTRY macros wait in real time for the network. The run helpers keep the two
 * in order, so tests should go through them where they can.
 */
#include "App/UpdateDialog.h"
#include "App/UpdateManager.h"
#include "InMemoryBundleInfo.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryUserNotificationCenter.h"
#include "InMemoryWorkspace.h"
#include "ManualScheduler.h"
#include "Model/AppSettingsStore.h"
#include "Platform/Platform.h"
#include "Platform/Updater.h"
#include "ScriptedDialogPresenter.h"
#include "TestHttpServer.h"

#include <QTest>

using namespace std::chrono_literals;
using Reply = TestHttpServer::Reply;

namespace {

const QString identifier = QString::fromLatin1(UpdateManager::notificationIdentifier);
const QUrl downloadPage(QStringLiteral("https://quorvel.example/download"));

// Joins the JSON by hand without escaping, so version and page must not contain quotes or
// backslashes. feed("2.1") names version 2.1 and the default page, the same address as
// downloadPage.
QByteArray feed(const QByteArray& version, const QByteArray& page = "https://quorvel.example/download")
{
    return "{\"version\":\"" + version + "\",\"downloadPage\":\"" + page + "\"}";
}

} // namespace

// The update manager on a manual clock, the test HTTP server as its feed, in-memory
// notifications and an application whose windows are active or not as the test says.
class tst_UpdateManager : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    // Borrowed: Platform owns the scheduler and the workspace from init until cleanup, and these
    // pointers are good for just that long.
    ManualScheduler* m_scheduler = nullptr;
    InMemoryWorkspace* m_workspace = nullptr;
    // Owned here because the manager gets it by reference. It must outlive every manager, which
    // holds since managers are locals of the tests.
    std::unique_ptr<InMemoryUserNotificationCenter> m_notifications;
    // Owned by the manager that makeManager built last, so it must not be used after that manager
    // is gone.
    ScriptedDialogPresenter* m_dialogs = nullptr;
    // Read through a callback whenever the manager asks, so it stands for the state at that moment
    // and not at construction.
    bool m_active = false;
    // The values sent by pendingScheduledUpdateChanged, in order. Comparing the whole list also
    // catches a signal sent twice.
    QList<bool> m_announced;
    QObject m_observer;

    // The setting is stored before the manager is built, so the manager finds it there from the
    // start. It is -1 for never asked, 0 for off and 1 for on.
    std::unique_ptr<UpdateManager> makeManager(qint64 autoCheck)
    {
        AppSettingsStore::shared().setAutoCheckForUpdates(autoCheck);
        auto updater = std::make_unique<Updater>(m_server->url().resolved(QUrl(QStringLiteral("/feed.json"))), QStringLiteral("1.4"));
        auto dialogs = std::make_unique<ScriptedDialogPresenter>();
        // Keeps a presented dialog open until the test calls answerPresented, so its content can
        // be looked at first.
        dialogs->setHoldsPresented(true);
        // The pointer has to be taken before the presenter is moved into the manager on the next
        // line.
        m_dialogs = dialogs.get();
        auto manager = std::make_unique<UpdateManager>(std::move(updater), std::move(dialogs), *m_notifications, [this] { return m_active; });
        connect(manager.get(), &UpdateManager::pendingScheduledUpdateChanged, &m_observer, [this](bool pending) { m_announced << pending; });
        return manager;
    }

    // The hourly check comes due and its answer arrives; a server that stalls is given up on
    // once the check's time-out has passed.
    void runScheduledCheck(UpdateManager& manager, bool stalls = false)
    {
        // Counted before the clock moves, so that awaitAnswer waits for this check's request and
        // is not satisfied by an earlier one.
        const int before = m_server->requestCount();
        m_scheduler->advance(3600s);
        // A manager that cannot check now has a check under way, which proves that the hour
        // started one.
        QVERIFY(!manager.canCheckForUpdates());
        awaitAnswer(manager, before, stalls);
    }

    // A check the user starts, up to its dialog.
    void runUserCheck(UpdateManager& manager, bool stalls = false)
    {
        const int before = m_server->requestCount();
        manager.checkForUpdates();
        // Work queued on the manual scheduler does not run by itself, so the user's check needs
        // this push before an answer can be awaited.
        m_scheduler->runPending();
        awaitAnswer(manager, before, stalls);
        QVERIFY(manager.dialog() && manager.dialog()->isShown());
    }

    // Waits in real time for the request to reach the server, then for the manager to be ready
    // again, which marks the end of the check. For a stalled reply the clock moves 60 seconds in
    // between. That must come after the request has arrived, so that the time-out ends a request
    // really under way; it is also far short of the next hourly check.
    void awaitAnswer(UpdateManager& manager, int requestsBefore, bool stalls)
    {
        QTRY_VERIFY(m_server->requestCount() > requestsBefore);
        if (stalls)
            m_scheduler->advance(60s);
        QTRY_VERIFY(manager.canCheckForUpdates());
    }

private Q_SLOTS:
    // Builds everything anew for each test and data row. Raw pointers are taken before ownership
    // passes to Platform.
    void init()
    {
        m_server = std::make_unique<TestHttpServer>();
        auto scheduler = std::make_unique<ManualScheduler>();
        m_scheduler = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
        auto workspace = std::make_unique<InMemoryWorkspace>();
        m_workspace = workspace.get();
        Platform::setWorkspace(std::move(workspace));
        auto bundle = std::make_unique<InMemoryBundleInfo>();
        // The same version that makeManager gives the Updater, so both sources agree on what is
        // installed.
        bundle->values.insert(QString::fromLatin1(BundleInfo::shortVersionKey), QStringLiteral("1.4"));
        Platform::setBundleInfo(std::move(bundle));
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        m_notifications = std::make_unique<InMemoryUserNotificationCenter>();
        m_active = false;
        m_announced.clear();
    }

    // Runs after the test function has returned, so its manager is already destroyed and nothing
    // refers to the notifications or the scheduler any more.
    void cleanup()
    {
        m_notifications.reset();
        m_server.reset();
        Platform::setMainScheduler(nullptr);
        Platform::setWorkspace(nullptr);
        Platform::setBundleInfo(nullptr);
        Platform::setUserDefaults(nullptr);
    }

    // Only "on" (1) arms the hourly check; -1 (never asked) and 0 leave it off.
    void automaticChecksOnlyWhenOn_data()
    {
        QTest::addColumn<qint64>("setting");
        QTest::addColumn<bool>("checks");
        // The casts are needed: Qt Test requires the type of each value to match its column
        // exactly, and a plain -1 is an int.
        QTest::newRow("never asked") << qint64(-1) << false;
        QTest::newRow("off") << qint64(0) << false;
        QTest::newRow("on") << qint64(1) << true;
    }
    void automaticChecksOnlyWhenOn()
    {
        QFETCH(qint64, setting);
        QFETCH(bool, checks);
        m_server->enqueue(Reply::json(200, feed("1.4")));
        const auto manager = makeManager(setting);
        // One second short of the hour nothing has started in any row. The next second makes 3600
        // and starts the check where the setting is 1.
        m_scheduler->advance(3599s);
        QVERIFY(manager->canCheckForUpdates());
        m_scheduler->advance(1s);
        QCOMPARE(!manager->canCheckForUpdates(), checks);
        // Lets the started check finish before the manager is destroyed.
        if (checks)
            QTRY_VERIFY(manager->canCheckForUpdates());
    }

    // Whatever the feed says, a scheduled check in the background raises the flag and notifies
    // only for a good newer version; a check of the user's own shows the answer, and only a good
    // newer version opens a page.
    void feeds_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("message");
        const QString found = QStringLiteral("A new version of Quorvel is available!");
        const QString upToDate = QStringLiteral("You\u2019re up to date!");
        const QString failed = QStringLiteral("Quorvel could not check for updates.");
        const QString noPage = QStringLiteral("The update feed names no secure download page.");
        QTest::newRow("newer") << Reply::json(200, feed("2.1")) << found
                               << QStringLiteral("Quorvel 2.1 is available \u2014 you have 1.4. Get it from its download page and "
                                                 "install it the way you installed Quorvel.");
        // 1.4.0 equals the installed 1.4: a trailing zero does not make a version newer.
        QTest::newRow("same") << Reply::json(200, feed("1.4.0")) << upToDate
                              << QStringLiteral("Quorvel 1.4 is currently the newest version available.");
        QTest::newRow("older") << Reply::json(200, feed("1.3")) << upToDate
                               << QStringLiteral("Quorvel 1.4 is currently the newest version available.");
        QTest::newRow("404") << Reply::text(404, "gone") << failed << QStringLiteral("The update server answered HTTP 404.");
        QTest::newRow("stall") << Reply::stalled() << failed << QStringLiteral("The update server did not answer in time.");
        QTest::newRow("not JSON") << Reply::text(200, "<html>") << failed << QStringLiteral("The update feed does not name a version.");
        // A version with a suffix is refused outright. Were it read as 1.2, it would be older than
        // 1.4 and the answer would be that the user is up to date.
        QTest::newRow("1.2-beta") << Reply::json(200, feed("1.2-beta")) << failed
                                  << QStringLiteral("The update feed does not name a version.");
        // The feed is padded with 70 * 1024 = 71680 spaces. Blanks after the object leave the JSON
        // valid and the version newer, so size alone makes this row fail.
        QTest::newRow("70 KiB") << Reply::json(200, feed("2.1") + QByteArray(70 * 1024, ' ')) << failed
                                << QStringLiteral("The update feed is larger than it may be.");
        // In this row and the next two the version is newer, but the page's scheme is refused, so
        // the whole check counts as failed and offers nothing to open.
        QTest::newRow("http page") << Reply::json(200, feed("2.1", "http://x")) << failed << noPage;
        QTest::newRow("javascript page") << Reply::json(200, feed("2.1", "javascript:alert(1)")) << failed << noPage;
        QTest::newRow("file page") << Reply::json(200, feed("2.1", "file:///etc/passwd")) << failed << noPage;
        QTest::newRow("redirect to http elsewhere") << Reply::redirect(302, "http://quorvel.example/feed.json") << failed
                                                    << QStringLiteral("The update feed may only be reached over https.");
    }
    void feeds()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, heading);
        QFETCH(QString, message);
        // Two rows are recognised by their names, so renaming "newer" or "stall" in the data
        // changes what is expected here.
        const bool isNewer = QByteArray(QTest::currentDataTag()) == "newer";
        const bool stalls = QByteArray(QTest::currentDataTag()) == "stall";
        // Queued twice because two checks follow, first the scheduled one and then the user's.
        m_server->enqueue(reply);
        m_server->enqueue(reply);
        const auto manager = makeManager(1);

        runScheduledCheck(*manager, stalls);
        QCOMPARE(manager->hasPendingScheduledUpdate(), isNewer);
        QCOMPARE(m_announced, isNewer ? QList<bool> { true } : QList<bool> {});
        QCOMPARE(m_notifications->shown.size(), isNewer ? 1 : 0);
        // In the background even a failure stays silent; no row brings up a dialog by itself.
        QVERIFY(!manager->dialog());

        runUserCheck(*manager, stalls);
        const UpdateDialogContent& shown = manager->dialog()->content();
        QCOMPARE(shown.heading, heading);
        QCOMPARE(shown.message, message);
        // A newer version offers two buttons, every other answer one.
        QCOMPARE(m_dialogs->presentedRequest()->buttons.size(), isNewer ? 2u : 1u);
        // Presses the first button. For the newer version that opens the download page; in the
        // other rows it opens nothing.
        m_dialogs->answerPresented({ 0, false });
        QCOMPARE(m_workspace->openedURLs, isNewer ? QList<QUrl> { downloadPage } : QList<QUrl> {});
        // In the newer row the scheduled check had raised both flag and notification, so this
        // shows that the user's own check took them away.
        QVERIFY(!manager->hasPendingScheduledUpdate());
        QVERIFY(m_notifications->shown.isEmpty());
    }

    // A find in the background: the flag is announced once and one notification says which
    // version; a second find replaces it without a second announcement; the click shows the
    // dialog and takes flag and notification away; "Later" opens nothing.
    void backgroundFindsWaitForTheUser()
    {
        // A handler answers however many requests come, whereas the queue would need one reply for
        // each check.
        m_server->setHandler([](const TestHttpServer::Request&) { return std::optional(Reply::json(200, feed("2.1"))); });
        const auto manager = makeManager(1);
        runScheduledCheck(*manager);
        QTRY_COMPARE(m_notifications->shown.size(), 1);
        QCOMPARE(m_announced, QList<bool> { true });
        QCOMPARE(m_notifications->shown.value(identifier).title, QStringLiteral("Quorvel Update Available"));
        QCOMPARE(m_notifications->shown.value(identifier).body, QStringLiteral("Quorvel 2.1 is available. Click to review and install it."));

        runScheduledCheck(*manager);
        // Two additions but one shown: both use the same identifier, so the second takes the first
        // one's place.
        QTRY_COMPARE(m_notifications->additions, 2);
        QCOMPARE(m_notifications->shown.size(), 1);
        QCOMPARE(m_announced, QList<bool> { true });

        m_notifications->click(identifier);
        // Flag and notification go at the click itself, before the scheduler runs. The dialog
        // follows from the work queued then.
        QCOMPARE(m_announced, QList<bool>({ true, false }));
        QVERIFY(m_notifications->shown.isEmpty());
        m_scheduler->runPending();
        QTRY_VERIFY(manager->dialog() && manager->dialog()->isShown());
        QCOMPARE(manager->dialog()->content().page, downloadPage);
        QCOMPARE(m_dialogs->presentedRequest()->buttons[1].title, QStringLiteral("Later"));
        // Index 1 is "Later", as checked on the line before.
        m_dialogs->answerPresented({ 1, false });
        QVERIFY(m_workspace->openedURLs.isEmpty());

        // A click on a notification that is no longer pending does nothing.
        m_notifications->click(identifier);
        // Nothing was queued, so the stale click did not start another check.
        QCOMPARE(m_scheduler->runPending(), 0);
    }

    // The dialog asks without blocking, under its own title; a new answer takes the place of the
    // shown one in the same window, and the replaced one answers nothing; only the default button
    // accepts.
    void theDialogReplacesItsQuestion()
    {
        // Uses the dialog without a manager. The presenter is declared first because the dialog
        // works through it and has to be destroyed before it.
        ScriptedDialogPresenter presenter;
        presenter.setHoldsPresented(true);
        UpdateDialog dialog(presenter);
        QList<bool> answers;
        connect(&dialog, &UpdateDialog::answered, this, [&answers](bool accepted) { answers << accepted; });
        UpdateCheck newer { UpdateCheck::Outcome::found, QStringLiteral("2.1"), {}, downloadPage, {} };
        const UpdateDialogContent found = UpdateDialogContent::forCheck(newer, QStringLiteral("1.4"));
        dialog.present(found);
        // Points at the request shown now. After the next present the test asks the presenter
        // again and does not reuse this pointer.
        const DialogRequest* shown = presenter.presentedRequest();
        QVERIFY(!shown->modal);
        QCOMPARE(shown->windowTitle, QStringLiteral("Software Update"));
        QCOMPARE(shown->message, found.heading);
        QCOMPARE(shown->informativeText, found.message);
        QCOMPARE(shown->buttons[0].role, DialogRequest::ButtonRole::defaultAction);
        QCOMPARE(shown->buttons[1].role, DialogRequest::ButtonRole::cancel);
        QVERIFY(shown->icon);

        const UpdateDialogContent failed = UpdateDialogContent::forCheck(UpdateCheck { UpdateCheck::Outcome::failed, {}, {}, {}, QStringLiteral("Offline.") }, QStringLiteral("1.4"));
        dialog.present(failed);
        QVERIFY(answers.isEmpty());
        // Still one request, retold once: the open window got new content and no second window was
        // opened. The earlier question sent no answer either.
        QCOMPARE(presenter.requests().size(), 1u);
        QCOMPARE(presenter.retoldCount(), 1);
        QCOMPARE(presenter.presentedRequest()->style, DialogRequest::Style::warning);
        QCOMPARE(presenter.presentedRequest()->buttons.size(), 1u);
        // Index 0 is the default button even when it is the only one, so closing a failure message
        // is reported as accepted.
        presenter.answerPresented({ 0, false });
        QVERIFY(!presenter.hasPresented());
        QCOMPARE(answers, QList<bool> { true });
        QVERIFY(!dialog.isShown());
        // An answered dialog can be presented again. Button 1 then adds false after the earlier
        // true.
        dialog.present(found);
        presenter.answerPresented({ 1, false });
        QCOMPARE(answers, (QList<bool> { true, false }));
    }

    // While one of our windows is active a find is shown at once: no flag, no notification.
    void aFindWhileActiveIsShownAtOnce()
    {
        m_active = true;
        m_server->enqueue(Reply::json(200, feed("2.1")));
        const auto manager = makeManager(1);
        runScheduledCheck(*manager);
        // Checked without polling: the dialog must already be up when the manager reports that the
        // check has ended.
        QVERIFY(manager->dialog() && manager->dialog()->isShown());
        QVERIFY(!manager->hasPendingScheduledUpdate());
        QVERIFY(m_announced.isEmpty());
        QCOMPARE(m_notifications->additions, 0);
    }

    // Notifications refused: the flag still shows in the menu, nothing is notified.
    void refusedNotificationsLeaveTheFlag()
    {
        m_notifications->authorised = false;
        m_server->enqueue(Reply::json(200, feed("2.1")));
        const auto manager = makeManager(1);
        runScheduledCheck(*manager);
        // The flag does not depend on permission. The manager asked for it once, was refused and
        // posted nothing.
        QVERIFY(manager->hasPendingScheduledUpdate());
        QCOMPARE(m_notifications->authorizationRequests, 1);
        QCOMPARE(m_notifications->additions, 0);
    }

    // The user asks while a scheduled check runs: no second request, and its answer is shown.
    void aRunningCheckAnswersTheUser()
    {
        // The delay is real time on the server, not manual time, and keeps the scheduled check
        // running while the user asks.
        m_server->enqueue(Reply::json(200, feed("2.1")).withDelay(200ms));
        const auto manager = makeManager(1);
        m_scheduler->advance(3600s);
        // Joins the running check, whose result then goes to a dialog as if the user had started
        // it, without flag or notification.
        manager->checkForUpdates();
        QVERIFY(m_announced.isEmpty());
        m_scheduler->runPending();
        QTRY_VERIFY(manager->dialog() && manager->dialog()->isShown());
        QCOMPARE(m_server->requestCount(), 1);
        QVERIFY(!manager->hasPendingScheduledUpdate());
        QCOMPARE(m_notifications->additions, 0);
    }

    // The toggle stores 1 or 0 and arms or disarms the hourly check at once.
    void theToggleStoresAndArms()
    {
        m_server->setHandler([](const TestHttpServer::Request&) { return std::optional(Reply::json(200, feed("1.4"))); });
        // Starts from never asked, so the hourly check is not armed until the toggle turns it on
        // in the running manager.
        const auto manager = makeManager(-1);
        manager->setAutomaticChecks(true);
        QCOMPARE(AppSettingsStore::shared().autoCheckForUpdates(), 1);
        QVERIFY(manager->automaticChecks());
        runScheduledCheck(*manager);
        manager->setAutomaticChecks(false);
        QCOMPARE(AppSettingsStore::shared().autoCheckForUpdates(), 0);
        // A full hour passes and the manager can still check, so no check was started after the
        // toggle went off.
        m_scheduler->advance(3600s);
        QVERIFY(manager->canCheckForUpdates());
    }
};

QTEST_MAIN(tst_UpdateManager)
#include "tst_UpdateManager.moc"
