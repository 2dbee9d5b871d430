/*
 * Runs one model download against in-memory services and checks what a user would read of it in
 * the tray menu, the tray tooltip and the desktop notifications. NoteFixture wires the view model,
 * the tray and the note together and starts the download in its constructor. A test then feeds
 * progress through the handlers of the first recorded service call and ends that call by stopping,
 * answering or failing it. Effects arrive through the event loop and a thread pool, so both have
 * to run before a result is compared.
 */
#include "App/ModelDownloadNote.h"
#include "App/StatusItem.h"
#include "App/StatusMenu.h"
#include "InMemoryProviderServices.h"
#include "InMemoryUserNotificationCenter.h"
#include "WorkflowFixture.h"
#include "Workflow/ContentViewModel.h"
#include "Platform/Platform.h"
#include "Runtime/HubError.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QThreadPool>

namespace {

const QString model = QStringLiteral("mlx-community/Qwen3.5-2B-6bit");
const QString note = QString::fromLatin1(ModelDownloadNote::identifier);

void deliver()
{
    // Handling one event may post another, so several passes are made instead of one.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

// A download of the model alone, on in-memory services, with the tray and the notifications.
struct NoteFixture : WorkflowFixture {
    explicit NoteFixture(bool panelsShown)
        : panelsShown(panelsShown)
    {
        // The expected texts contain formatted sizes such as "42.0 MB", so the locale is fixed
        // before anything is formatted.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto owned = std::make_unique<InMemoryProviderServices>();
        // The plain pointer is taken before the move gives ownership away. It stays usable until
        // the destructor replaces the shared services.
        services = owned.get();
        ProviderServices::setShared(std::move(owned));
        services->remoteSizes.insert(model, 2'100'000'000);
        viewModel = &makeViewModel();
        // The note is built before the download starts, so it is there from the first change on.
        // The last lambda reads the member, not the constructor's parameter, which is gone by the
        // time it is called.
        downloadNote = std::make_unique<ModelDownloadNote>(viewModel->requests().localModel(), [this] { viewModel->requests().stopProcessing(); }, menu, item, notifications, [this] { return this->panelsShown; });
        viewModel->requests().downloadLocalModel(model);
        deliver();
    }
    ~NoteFixture()
    {
        // Background jobs finish first, while the services they may use still exist. The note goes
        // next, ahead of the services and of the menu, item and notifications it was given.
        Platform::utilityPool().waitForDone();
        downloadNote.reset();
        ProviderServices::setShared(nullptr);
        deliver();
    }
    void report(qint64 onDisk)
    {
        // The size on disk and the reported progress are set to the same number, so both sources
        // agree.
        services->bytesOnDisk.insert(model, onDisk);
        services->calls.at(0).handlers.progress(DownloadProgress { onDisk, 2'100'000'000 });
        settle();
        Platform::utilityPool().waitForDone();
        settle();
    }
    QStringList menuTitles() const
    {
        QStringList titles;
        for (QAction* action : menu.menu()->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return titles;
    }

    bool panelsShown;
    InMemoryProviderServices* services = nullptr;
    ContentViewModel* viewModel = nullptr;
    StatusMenu menu;
    // Built from the menu, so it has to be declared after it.
    StatusItem item { menu.menu() };
    InMemoryUserNotificationCenter notifications;
    std::unique_ptr<ModelDownloadNote> downloadNote;
};

} // namespace

// A download the user cannot see in the panels shows in the tray, can be stopped there, and its
// end is told by a desktop notification.
class tst_ModelDownloadNote : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void progressInTheTrayAndStop()
    {
        NoteFixture f(false);
        // Taken before any progress is reported, so this is the menu without the download entries.
        // Later checks expect these entries unchanged below the added ones.
        const QStringList usual = f.menuTitles();
        QCOMPARE(f.item.currentToolTip(), QStringLiteral("Quorvel"));
        f.report(42'000'000);
        // 42,000,000 of 2,100,000,000 bytes is 0.02, hence 2%. The units are decimal: 2.1 GB is
        // 2.1 thousand million bytes.
        const QString line = QStringLiteral("Downloading model: 2% (42.0 MB of 2.1 GB)");
        QCOMPARE(f.item.currentToolTip(), QStringLiteral("Quorvel\n") + line);
        QCOMPARE(f.menuTitles(), QStringList({ line, "Stop Download", "-" }) + usual);

        // The checks up to the tooltip follow without running the event loop, so stopping has to
        // take effect within the trigger itself.
        f.menu.stopDownloadItem()->trigger();
        QVERIFY(!f.viewModel->requests().isProcessing());
        QVERIFY(f.services->calls.at(0).cancel->isCancelled());
        QCOMPARE(f.menuTitles(), usual);
        QCOMPARE(f.item.currentToolTip(), QStringLiteral("Quorvel"));
        deliver();
        // Stopped by the user: nothing to tell.
        QCOMPARE(f.notifications.additions, 0);
    }

    void endIsToldWhileThePanelsAreHidden_data()
    {
        QTest::addColumn<bool>("panelsShown");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("title"); // empty: no notification
        QTest::addColumn<QString>("body");
        // The expected name comes from the model identifier: the part before the slash is dropped
        // and the hyphens become spaces.
        QTest::newRow("ready, panels hidden") << false << false << "Model downloaded" << "Qwen3.5 2B 6bit (text + image) is ready to use.";
        QTest::newRow("failed, panels hidden") << false << true << "Model download failed"
                                               << "Could not reach the model hub.\nCheck your internet connection, or choose "
                                                  "\"Bring your own key\" in Preferences to use an online provider instead.";
        QTest::newRow("ready, panels shown") << true << false << QString() << QString();
        QTest::newRow("failed, panels shown: the alert says it") << true << true << QString() << QString();
    }
    void endIsToldWhileThePanelsAreHidden()
    {
        QFETCH(bool, panelsShown);
        QFETCH(bool, fails);
        QFETCH(QString, title);
        QFETCH(QString, body);
        NoteFixture f(panelsShown);
        f.report(42'000'000);
        if (fails)
            f.services->fail(0, std::make_exception_ptr(HubError(HubError::Kind::transport, QStringLiteral("Could not reach the model hub"))));
        else
            f.services->answer(0, TransformResult {});
        deliver();
        QVERIFY(!f.viewModel->requests().isProcessing());
        QCOMPARE(f.item.currentToolTip(), QStringLiteral("Quorvel"));
        // Events have been delivered by now, so a notification sent by mistake would already be
        // counted.
        if (title.isEmpty()) {
            QCOMPARE(f.notifications.additions, 0);
            return;
        }
        QCOMPARE(f.notifications.additions, 1);
        QCOMPARE(f.notifications.shown.value(note).title, title);
        QCOMPARE(f.notifications.shown.value(note).body, body);
    }
};

QTEST_MAIN(tst_ModelDownloadNote)
#include "tst_ModelDownloadNote.moc"
