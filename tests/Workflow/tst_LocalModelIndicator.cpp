#include "WorkflowFixture.h"

#include "InMemoryProviderServices.h"
#include "Platform/Platform.h"
#include "Workflow/LocalModelIndicator.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace std::chrono_literals;

namespace {

const QString model = QStringLiteral("mlx-community/Qwen3.5-2B-6bit");

// The indicator alone, following one run on in-memory services.
struct IndicatorFixture : WorkflowFixture {
    explicit IndicatorFixture(bool onDisk, bool holdRemoteSizes = false)
    {
        auto owned = std::make_unique<InMemoryProviderServices>();
        services = owned.get();
        services->holdRemoteSizes = holdRemoteSizes;
        services->remoteSizes.insert(model, 100'000);
        ProviderServices::setShared(std::move(owned));
        if (onDisk)
            services->downloadedModels.insert(model);
        handlers = indicator.begin(model, [this] { return current; });
    }
    ~IndicatorFixture()
    {
        Platform::utilityPool().waitForDone();
        ProviderServices::setShared(nullptr);
    }
    void report(qint64 completed, qint64 total)
    {
        services->bytesOnDisk.insert(model, completed);
        handlers.progress(DownloadProgress { completed, total });
        settle();
        Platform::utilityPool().waitForDone();
        settle();
    }

    InMemoryProviderServices* services = nullptr;
    LocalModelIndicator indicator;
    ProviderServices::LocalHandlers handlers;
    bool current = true;
};

} // namespace

class tst_LocalModelIndicator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A run that has ended (stopped, or followed by another) no longer moves the indicator: its
    // late reports and its model's arrival would show over the next run's state.
    void aRunNoLongerCurrentIsIgnored()
    {
        IndicatorFixture f(false);
        QSignalSpy ended(&f.indicator, &LocalModelIndicator::downloadEnded);
        f.scheduler().advance(LocalModelIndicator::loadingDelay);
        QVERIFY(f.indicator.loading());
        f.current = false;
        f.report(10, 100'000);
        f.handlers.modelReady();
        f.settle();
        QVERIFY(!f.indicator.downloadProgress());
        QVERIFY(f.indicator.loading());
        QCOMPARE(ended.count(), 0);
        QCOMPARE(f.indicator.missingModel(), std::optional(model));
    }

    // A model fetched for the run ends its download once, when it is ready; one on disk never does.
    void aMissingModelEndsItsDownloadOnce_data()
    {
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<int>("endings");
        QTest::newRow("fetched") << false << 1;
        QTest::newRow("on disk") << true << 0;
    }
    void aMissingModelEndsItsDownloadOnce()
    {
        QFETCH(bool, onDisk);
        QFETCH(int, endings);
        IndicatorFixture f(onDisk);
        QSignalSpy ended(&f.indicator, &LocalModelIndicator::downloadEnded);
        f.handlers.modelReady();
        f.handlers.modelReady();
        f.settle();
        QCOMPARE(ended.count(), endings);
        QVERIFY(!f.indicator.missingModel());
        f.scheduler().advance(1s);
        QVERIFY(!f.indicator.loading());
    }

    // A walk of the model's folder measured before the model's size came and applied after it
    // would take the figure back: what is shown never goes back.
    void theFiguresNeverGoBack()
    {
        IndicatorFixture f(false, true);
        QList<qint64> shown;
        QObject::connect(&f.indicator, &LocalModelIndicator::downloadProgressChanged, &f.indicator, [&] {
            if (f.indicator.downloadProgress())
                shown << f.indicator.downloadProgress()->completedBytes;
        });
        f.report(10'000, 50'000);
        f.services->bytesOnDisk.insert(model, 20'000);
        f.handlers.progress(DownloadProgress { 20'000, 50'000 });
        f.settle();
        Platform::utilityPool().waitForDone();
        f.services->bytesOnDisk.insert(model, 30'000);
        // The size comes, and the figure with it, before the walk's answer is applied.
        f.services->releaseRemoteSizes();
        QTRY_COMPARE(shown.last(), 30'000);
        f.settle();
        QCOMPARE(shown.last(), 30'000);
        for (qsizetype i = 1; i < shown.size(); ++i)
            QVERIFY2(shown.at(i) >= shown.at(i - 1), qPrintable(QStringLiteral("%1 after %2").arg(shown.at(i)).arg(shown.at(i - 1))));
    }

    void endClearsEverything()
    {
        IndicatorFixture f(false);
        f.report(50'000, 100'000);
        f.scheduler().advance(LocalModelIndicator::loadingDelay);
        QVERIFY(f.indicator.downloadProgress() && f.indicator.loading());
        f.indicator.end();
        QVERIFY(!f.indicator.downloadProgress() && !f.indicator.loading());
        QVERIFY(!f.indicator.modelId() && !f.indicator.missingModel());
    }
};

QTEST_GUILESS_MAIN(tst_LocalModelIndicator)
#include "tst_LocalModelIndicator.moc"
