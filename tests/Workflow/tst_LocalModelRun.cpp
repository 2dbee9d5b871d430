/*
 * Drives requests on an on-device model against in-memory services and checks what the view model
 * makes of loading, download reports, failures and stops. The fixture installs the services,
 * submits a prompt and leaves the call unanswered, so a test plays the service by calling the
 * stored handlers or by answering or failing the call. The effects arrive through the event loop
 * and, for download reports, the utility pool, so the checks come after settle(), deliver() or
 * report(). Time moves by hand: the scheduler drives the loading delay, the clock the speed. The
 * services sit in one shared slot, which has to be emptied again before the next test.
 */
#include "WorkflowFixture.h"

#include "InMemoryProviderServices.h"
#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "Platform/Platform.h"
#include "Runtime/HubError.h"
#include "Workflow/ContentViewModel.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace std::chrono_literals;

// QTest keeps table columns as QVariant values, so both types must be known to the meta-type
// system before reports_data() can use them.
Q_DECLARE_METATYPE(LocalModelDownloadProgressInfo)
Q_DECLARE_METATYPE(OptionalDownloadProgress)

namespace {

// Keys all the maps of the in-memory services. The fixture sets only the provider, and
// downloadEnded is compared with this id, so it has to equal the model the settings yield.
const QString model = QStringLiteral("mlx-community/Qwen3.5-2B-6bit");

enum class OnDisk { model, nothing };

// A request on the on-device model, held by the in-memory services, with its download handlers.
// Without the model on disk, the user agreed to its download.
struct LocalRunFixture : WorkflowFixture {
    // The services go in before the view model exists and before the prompt is submitted, so the
    // request can only reach them. Ownership moves to ProviderServices; the member pointer merely
    // looks at the object and is valid until the destructor empties the slot.
    explicit LocalRunFixture(std::optional<qint64> remoteSize = std::nullopt, OnDisk onDisk = OnDisk::model)
    {
        auto owned = std::make_unique<InMemoryProviderServices>();
        services = owned.get();
        ProviderServices::setShared(std::move(owned));
        if (onDisk == OnDisk::model)
            services->downloadedModels.insert(model);
        // Tests for presence, not for the value: without a size the map gets no entry at all,
        // which is the case of an unknown remote size.
        if (remoteSize)
            services->remoteSizes.insert(model, *remoteSize);
        AppSettingsStore::shared().setAiProviderRaw("local");
        ContentViewModel& viewModel = makeViewModel();
        viewModel.applyGrabbedText(QStringLiteral("teh text"), std::nullopt);
        viewModel.setInputText(QStringLiteral("fix"));
        viewModel.requests().submitPrompt();
        // Without the model on disk the submitted prompt waits for consent, and no call reaches
        // the services until this confirmation.
        if (onDisk == OnDisk::nothing)
            viewModel.requests().confirmLocalModelDownload();
        // The call arrives over the event loop. Without these turns calls.at(0) in handlers()
        // would find nothing.
        deliver();
    }
    ~LocalRunFixture()
    {
        // The order matters: first the pool finishes, so no worker still uses the services, then
        // the slot is emptied, then queued events are handled. The base class with the view model
        // is destroyed only after this body, so those events still find it alive.
        Platform::utilityPool().waitForDone();
        ProviderServices::setShared(nullptr);
        deliver();
    }

    static void deliver()
    {
        // Handling one event can queue another, so one pass may stop in the middle of a chain.
        // Five passes cover the hops these tests need.
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
    }
    // Refers into the stored call rather than copying. A test that goes on using the handlers
    // after stopping the request takes its own copy first.
    const ProviderServices::LocalHandlers& handlers() const { return services->calls.at(0).handlers; }
    // One report of the download, as the service makes it, until the view model has it.
    void report(qint64 completed, qint64 total, qint64 onDisk = 0)
    {
        // Set before the report, since the work the report starts on the pool reads this figure.
        services->bytesOnDisk.insert(model, onDisk);
        handlers().progress(DownloadProgress { completed, total });
        // The first settle lets the main thread take the report and start the pool work, the wait
        // lets that work finish, and the second settle brings its result back. With any of the
        // three left out, progress() could still show the state before this report.
        settle();
        Platform::utilityPool().waitForDone();
        settle();
    }
    OptionalDownloadProgress progress() { return viewModel().requests().localModel().downloadProgress(); }

    // Not owned; see the constructor.
    InMemoryProviderServices* services = nullptr;
};

} // namespace

class tst_LocalModelRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Pins the threshold from both sides: at 299 ms the indicator is still off, one more
    // millisecond turns it on, and modelReady turns it off again.
    void loadingIndicatorAfter300ms()
    {
        LocalRunFixture f;
        QCOMPARE(f.services->calls.size(), std::size_t(1));
        f.scheduler().advance(299ms);
        QVERIFY(!f.viewModel().requests().localModel().loading());
        f.scheduler().advance(1ms);
        QVERIFY(f.viewModel().requests().localModel().loading());
        f.handlers().modelReady();
        f.settle();
        QVERIFY(!f.viewModel().requests().localModel().loading());
    }

    // The model is ready at 100 ms, before the 300 ms delay is over. Advancing to 1100 ms passes
    // the point where the delay would have fired, so a timer left running would show up here.
    void aModelThatIsHeldShowsNoIndicator()
    {
        LocalRunFixture f;
        f.scheduler().advance(100ms);
        f.handlers().modelReady();
        f.scheduler().advance(1s);
        QVERIFY(!f.viewModel().requests().localModel().loading());
    }

    // Each row is one report and the progress it must lead to. The rows leave out speed and
    // remaining time, because a single report gives no interval to measure.
    void reports_data()
    {
        QTest::addColumn<std::optional<qint64>>("remoteSize");
        QTest::addColumn<qint64>("completed");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("onDisk");
        QTest::addColumn<OptionalDownloadProgress>("expected");
        const std::optional<qint64> unknown;
        // 6 of 12 is a fraction of one half, but with no remote size there is nothing to scale it
        // to. Progress still exists, with both figures 0, which differs from the empty progress of
        // the last two rows.
        QTest::newRow("a total of 12 is no byte count") << unknown << qint64(6) << qint64(12) << qint64(0)
                                                        << OptionalDownloadProgress(LocalModelDownloadProgressInfo { 0, 0, {}, {} });
        // The report counts as a fraction: 5000 / 10000 = 0.5, and 0.5 of the remote 4000000 gives
        // 2000000 bytes.
        QTest::newRow("half of the remote size") << std::optional<qint64>(4000000) << qint64(5000) << qint64(10000) << qint64(0)
                                                 << OptionalDownloadProgress(LocalModelDownloadProgressInfo { 2000000, 4000000, {}, {} });
        // The fraction alone would give 2000000 as in the row above; the 1500000 found on disk
        // replace it although they are fewer.
        QTest::newRow("bytes on disk win") << std::optional<qint64>(4000000) << qint64(5000) << qint64(10000) << qint64(1500000)
                                           << OptionalDownloadProgress(LocalModelDownloadProgressInfo { 1500000, 4000000, {}, {} });
        // With 9000 as the total and no remote size, the report's own numbers are taken as bytes.
        QTest::newRow("the report's bytes without a remote size") << unknown << qint64(3000) << qint64(9000) << qint64(0)
                                                                  << OptionalDownloadProgress(LocalModelDownloadProgressInfo { 3000, 9000, {}, {} });
        // The 5000 bytes on disk exceed the remote size of 2000, so completed is held at the total
        // and never shows more than 100 percent.
        QTest::newRow("on disk beyond the total is cut") << std::optional<qint64>(2000) << qint64(1500) << qint64(3000) << qint64(5000)
                                                         << OptionalDownloadProgress(LocalModelDownloadProgressInfo { 2000, 2000, {}, {} });
        // 9000 of 9000 is a finished download, so there is no progress left to show.
        QTest::newRow("fraction 1 clears") << unknown << qint64(9000) << qint64(9000) << qint64(9000) << OptionalDownloadProgress();
        // A total of 0 allows no fraction; the outcome is empty progress, not a division.
        QTest::newRow("a zero total clears") << unknown << qint64(0) << qint64(0) << qint64(0) << OptionalDownloadProgress();
    }

    void reports()
    {
        QFETCH(std::optional<qint64>, remoteSize);
        QFETCH(qint64, completed);
        QFETCH(qint64, total);
        QFETCH(qint64, onDisk);
        QFETCH(OptionalDownloadProgress, expected);
        LocalRunFixture f(remoteSize);
        f.report(completed, total, onDisk);
        QCOMPARE(f.progress(), expected);
    }

    // Bytes on disk drive the figures here, since every report says 0 of 10000. From 1000000 at
    // the start to 3000000 after 50 + 1950 ms are 2000000 bytes in 2 s, so 1000000 per second. The
    // remaining 7000000 of 10000000 then take 7 s.
    void speedFromByteDeltas()
    {
        LocalRunFixture f(10000000);
        f.report(0, 10000, 1000000);
        f.clock().advance(50ms);
        f.report(0, 10000, 1050000);
        // 50 ms is too short for a speed; no estimate to fall back on.
        QCOMPARE(f.progress()->bytesPerSecond, std::nullopt);
        QCOMPARE(f.progress()->estimatedSecondsRemaining, std::nullopt);
        f.clock().advance(1950ms);
        // Measured from the 50 ms report instead, the pace would be the same: 1950000 bytes in
        // 1.95 s. The numbers are chosen so that exact comparison of doubles works.
        f.report(0, 10000, 3000000);
        QCOMPARE(f.progress()->bytesPerSecond, std::optional<double>(1000000));
        QCOMPARE(f.progress()->estimatedSecondsRemaining, std::optional<double>(7));
    }

    // A fast download reports far more often than every 0.1 s: the speed comes all the same, from
    // the bytes since the first of those reports.
    void frequentReportsGiveASpeed()
    {
        // The pace is 40000 bytes every 20 ms, that is 2000000 per second. If each report
        // restarted the measurement, no interval would ever grow beyond 20 ms and the speed would
        // stay empty.
        LocalRunFixture f(100000000);
        qint64 onDisk = 0;
        // Runs 41 times: the last report comes at 800 ms with 1600000 bytes on disk. The clock
        // moves after the report, so the first one stands at time 0 with 0 bytes.
        for (int report = 0; report <= 40; ++report) {
            f.report(0, 10000, onDisk);
            f.clock().advance(20ms);
            onDisk += 40000;
        }
        QVERIFY(f.progress()->bytesPerSecond);
        // Rounded, because repeated division and smoothing may leave a tiny remainder in the
        // double.
        QCOMPARE(qRound64(*f.progress()->bytesPerSecond), qint64(2000000));
        QVERIFY(f.progress()->estimatedSecondsRemaining);
    }

    // One fast second after a steady pace moves the speed part of the way: the figure shown
    // changes gently.
    void speedIsSmoothed()
    {
        // The first second brings 1000000 bytes, the next one 3000000. The figure afterwards must
        // lie strictly between the two speeds, which leaves the weight of the smoothing open.
        LocalRunFixture f(100000000);
        f.report(0, 10000, 0);
        f.clock().advance(1s);
        f.report(0, 10000, 1000000);
        QCOMPARE(f.progress()->bytesPerSecond, std::optional<double>(1000000));
        f.clock().advance(1s);
        f.report(0, 10000, 4000000);
        // A missing speed becomes 0 and fails the range check below, where dereferencing an empty
        // optional would be undefined.
        const double speed = f.progress()->bytesPerSecond.value_or(0);
        QVERIFY2(speed > 1000000 && speed < 3000000, qPrintable(QString::number(speed)));
    }

    // The download's end is told once: the model ready, or the failure with its message.
    void downloadEndsWhenTheModelIsReady()
    {
        // Starts without the model on disk, since only a real download has an end to tell. The spy
        // can be attached after the fixture has submitted, because the services hold the call
        // until the test acts.
        LocalRunFixture f(10000, OnDisk::nothing);
        QSignalSpy ended(&f.viewModel().requests().localModel(), &LocalModelIndicator::downloadEnded);
        f.report(5000, 10000);
        f.handlers().modelReady();
        f.settle();
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).toString(), model);
        // The second argument carries the failure text; empty means the download succeeded.
        QCOMPARE(ended.at(0).at(1).value<OptionalText>(), std::nullopt);
        // The request itself ends later than its download. Answering it must not emit the signal a
        // second time.
        f.services->answer(0, TransformResult { QStringLiteral("fixed"), false });
        LocalRunFixture::deliver();
        QCOMPARE(ended.size(), 1);
    }

    // Here modelReady means just that the model has been loaded: nothing was fetched, so no end of
    // a download is told.
    void aModelOnDiskEndsNoDownload()
    {
        LocalRunFixture f(10000);
        QSignalSpy ended(&f.viewModel().requests().localModel(), &LocalModelIndicator::downloadEnded);
        f.handlers().modelReady();
        f.settle();
        QCOMPARE(ended.size(), 0);
    }

    // Follows a failed download from the message to the retry. The signal and the view model must
    // carry the same text, and the prompt stays in the input field so that the request can be sent
    // again.
    void aFailedDownloadIsToldWithRetry()
    {
        LocalRunFixture f(10000, OnDisk::nothing);
        QSignalSpy ended(&f.viewModel().requests().localModel(), &LocalModelIndicator::downloadEnded);
        f.report(5000, 10000);
        f.services->fail(0, std::make_exception_ptr(HubError(HubError::Kind::transport, QStringLiteral("Could not reach the model hub"))));
        LocalRunFixture::deliver();
        ContentViewModel& viewModel = f.viewModel();
        QCOMPARE(viewModel.requests().errorTitle(), QStringLiteral("Could Not Download Model"));
        // The error's own text has no full stop; the message shown adds one and puts advice for a
        // transport failure on the next line.
        QVERIFY(viewModel.requests().errorMessage()->startsWith(QStringLiteral("Could not reach the model hub.\nCheck your internet connection")));
        QVERIFY(viewModel.requests().canRetryAfterError());
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(1).value<OptionalText>(), viewModel.requests().errorMessage());
        QCOMPARE(viewModel.inputText(), QStringLiteral("fix"));

        // Retry sends the same request again, without asking about the download once more.
        viewModel.requests().retryAfterError();
        LocalRunFixture::deliver();
        QVERIFY(!viewModel.requests().errorMessage());
        QVERIFY(!viewModel.requests().showLocalModelDownloadPrompt());
        // The failed call stays in the list, so the retried request is the second one, at index 1.
        QCOMPARE(f.services->calls.size(), std::size_t(2));
        QCOMPARE(f.services->calls.at(1).instruction, QStringLiteral("fix"));
        QVERIFY(viewModel.requests().isProcessing());
    }

    // A failure a retry cannot mend offers none.
    void noRetryWhereItCannotPass()
    {
        // The same title as for a transport failure, but the http kind with status 404 would fail
        // again on each try, so the retry is withheld.
        LocalRunFixture f(10000, OnDisk::nothing);
        f.services->fail(0, std::make_exception_ptr(HubError(HubError::Kind::http, QStringLiteral("The model hub answered HTTP 404."), 404)));
        LocalRunFixture::deliver();
        QCOMPARE(f.viewModel().requests().errorTitle(), QStringLiteral("Could Not Download Model"));
        QVERIFY(!f.viewModel().requests().canRetryAfterError());
        // The title depends on the current error: with the message cleared it falls back to the
        // general one.
        f.viewModel().requests().setErrorMessage(std::nullopt);
        QCOMPARE(f.viewModel().requests().errorTitle(), QStringLiteral("Error"));
    }

    // Stopping is the user's own act and no failure, so there is neither a signal nor an error
    // message.
    void aStoppedDownloadTellsNothing()
    {
        LocalRunFixture f(10000, OnDisk::nothing);
        QSignalSpy ended(&f.viewModel().requests().localModel(), &LocalModelIndicator::downloadEnded);
        f.report(5000, 10000);
        f.viewModel().requests().stopProcessing();
        LocalRunFixture::deliver();
        QCOMPARE(ended.size(), 0);
        QVERIFY(!f.viewModel().requests().errorMessage());
    }

    // A download without a request (a partly downloaded model resumed from Preferences) runs and
    // reports as one, and ends with the model.
    void aDownloadAlone()
    {
        // Uses the plain fixture, because LocalRunFixture would submit a prompt and this download
        // has to run without one. The services therefore are installed and taken out by hand.
        WorkflowFixture world;
        auto owned = std::make_unique<InMemoryProviderServices>();
        InMemoryProviderServices* services = owned.get();
        ProviderServices::setShared(std::move(owned));
        services->remoteSizes.insert(model, 10000000);
        ContentViewModel& viewModel = world.makeViewModel();
        QSignalSpy ended(&viewModel.requests().localModel(), &LocalModelIndicator::downloadEnded);
        viewModel.requests().downloadLocalModel(model);
        LocalRunFixture::deliver();
        QCOMPARE(services->calls.size(), std::size_t(1));
        QCOMPARE(services->calls.at(0).downloadModelId, model);
        QVERIFY(viewModel.requests().isProcessing());
        // Nothing else starts meanwhile.
        viewModel.requests().downloadLocalModel(model);
        QCOMPARE(services->calls.size(), std::size_t(1));

        // Same steps as LocalRunFixture::report(). Disk and report agree on 2000000 of 10000000,
        // so either source gives the figure checked below.
        services->bytesOnDisk.insert(model, 2000000);
        services->calls.at(0).handlers.progress(DownloadProgress { 2000000, 10000000 });
        world.settle();
        Platform::utilityPool().waitForDone();
        world.settle();
        QCOMPARE(viewModel.requests().localModel().downloadProgress()->completedBytes, 2000000);
        QCOMPARE(viewModel.requests().localModel().modelId(), std::optional(model));

        // An empty result is enough to finish the call, as there is no text to transform.
        services->answer(0, TransformResult {});
        LocalRunFixture::deliver();
        QVERIFY(!viewModel.requests().isProcessing());
        QVERIFY(!viewModel.requests().localModel().downloadProgress());
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(1).value<OptionalText>(), std::nullopt);
        // The slot is emptied while the view model in `world` still lives, and the turns after it
        // let queued events run out before that is destroyed.
        ProviderServices::setShared(nullptr);
        LocalRunFixture::deliver();
    }

    // Brings both displays up first, progress by a report and loading by the 300 ms, so that the
    // stop has something to clear.
    void stopClearsAndALateReportIsIgnored()
    {
        LocalRunFixture f(4000000);
        f.report(0, 10000, 1000000);
        f.scheduler().advance(300ms);
        QVERIFY(f.progress() && f.viewModel().requests().localModel().loading());
        // A copy, so the late report can be made after the stop just as by a service that still
        // holds its handlers.
        const ProviderServices::LocalHandlers handlers = f.handlers();
        f.viewModel().requests().stopProcessing();
        QCOMPARE(f.progress(), std::nullopt);
        QVERIFY(!f.viewModel().requests().localModel().loading());
        handlers.progress(DownloadProgress { 5000, 10000 });
        f.settle();
        // Goes the full way of a report, pool included. A check without the wait could pass merely
        // because the result had not come back yet.
        Platform::utilityPool().waitForDone();
        f.settle();
        QCOMPARE(f.progress(), std::nullopt);
    }

    // Many reports while one walk of the model folder runs fold into the newest.
    void reportsFoldIntoTheNewest()
    {
        // The five reports are made without a turn of the event loop between them. With 0 bytes on
        // disk the figure comes from the report: the newest says 5000 of 10000, which is 5000 of
        // the remote 10000, where the oldest would give 1000.
        LocalRunFixture f(10000);
        f.services->bytesOnDisk.insert(model, 0);
        for (qint64 completed = 1000; completed <= 5000; completed += 1000)
            f.handlers().progress(DownloadProgress { completed, 10000 });
        f.settle();
        Platform::utilityPool().waitForDone();
        f.settle();
        QCOMPARE(f.progress()->completedBytes, 5000);
    }
};

QTEST_MAIN(tst_LocalModelRun)
#include "tst_LocalModelRun.moc"
