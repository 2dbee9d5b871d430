/*
 * Checks how the thumbnail and medium image views go from a spinner to a picture. Loads run on the
 * utility pool and post their results to the main scheduler, which is replaced by a manual one, so
 * a test decides when a result arrives. Each test looks at the view before finishLoads() and again
 * after it. The image files live in a temporary XDG directory.
 */
#include "Model/ClipboardImage.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "TemporaryXdg.h"
#include "Views/Components/ActivitySpinner.h"
#include "Views/Components/ClipboardThumbnailView.h"
#include "Views/Main/ClipboardMediumImageView.h"

#include <QImage>
#include <QTest>
#include <QThreadPool>

namespace {

// An image whose PNG is in the image cache and whose renditions are not loaded yet.
std::shared_ptr<ClipboardImage> storedImage(QSize size)
{
    // Each call writes the same file name, so a test should hold only one stored image at a time.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString path = ClipboardImage::imageCacheDirectory().toLocalFile() + QStringLiteral("/stored.png");
    picture.save(path);
    return ClipboardImage::create(QUrl::fromLocalFile(path), QStringLiteral("ab"), {}, {}, std::nullopt);
}

// Looks the spinner up among the view's children; null if there is none.
ActivitySpinner* spinnerOf(QWidget* view)
{
    return view->findChild<ActivitySpinner*>();
}

} // namespace

class tst_ClipboardImageViews : public QObject {
    Q_OBJECT

private:
    TemporaryXdg m_xdg;
    // Borrowed: Platform owns the scheduler, and init() points this at a new one before each test.
    ManualScheduler* m_scheduler = nullptr;

    // Lets the background loads finish and hand their results over.
    void finishLoads()
    {
        // The order matters: the workers must have posted their results before the scheduler runs
        // what is pending, or a late result would stay in the queue.
        Platform::utilityPool().waitForDone();
        m_scheduler->runPending();
    }

private Q_SLOTS:
    void init()
    {
        auto scheduler = std::make_unique<ManualScheduler>();
        m_scheduler = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
    }

    // Background loads post to the scheduler: they end before the next test replaces it.
    void cleanup() { Platform::utilityPool().waitForDone(); }

    void thumbnailPlaceholderThenPicture()
    {
        const auto image = storedImage(QSize(300, 100));
        ClipboardThumbnailView view(image);
        QVERIFY(!view.hasPicture());
        finishLoads();
        // Nothing loads before the view is on screen.
        QVERIFY(!image->state().thumbnail());

        view.resize(240, 60);
        view.show();
        QVERIFY(spinnerOf(&view)->isVisible());
        // The spinner is drawn at a scaled size, so the expected width is rounded to whole pixels
        // in the same way.
        QCOMPARE(spinnerOf(&view)->width(), qRound(ActivitySpinner::regularSide * ClipboardThumbnailView::spinnerScale));
        QCOMPARE(view.minimumHeight(), ClipboardThumbnailView::placeholderMinimumHeight);
        finishLoads();
        QVERIFY(view.hasPicture());
        QVERIFY(!spinnerOf(&view)->isVisible());
        // The picture is 300 by 100. At width 240 its ratio would give 80, but the height stops at
        // 60; at width 90 it gives 30, below that limit.
        QCOMPARE(view.heightForWidth(240), 60);
        QCOMPARE(view.heightForWidth(90), 30);
    }

    void thumbnailFollowsTheImageState()
    {
        // The file does not exist, so the picture can only come from the thumbnail set on the
        // state below.
        const auto image = ClipboardImage::create(QUrl::fromLocalFile(QStringLiteral("/nonexistent/a.png")),
                                                  QStringLiteral("cd"), {}, {}, std::nullopt);
        ClipboardThumbnailView view(image);
        view.show();
        QImage thumbnail(QSize(60, 60), QImage::Format_RGB32);
        thumbnail.fill(Qt::red);
        image->state().setThumbnail(thumbnail);
        QVERIFY(view.hasPicture());
        QVERIFY(!spinnerOf(&view)->isVisible());
    }

    void mediumPlaceholderThenPicture()
    {
        const auto image = storedImage(QSize(400, 200));
        ClipboardMediumImageView view(image);
        view.resize(300, 100);
        view.show();
        QVERIFY(!view.hasPicture());
        QVERIFY(spinnerOf(&view)->isVisible());
        QVERIFY(view.height() >= 60);
        finishLoads();
        QVERIFY(view.hasPicture());
        QVERIFY(!spinnerOf(&view)->isVisible());
        // 400 by 200 scaled to the width of 300 gives a height of 150, although the view was
        // resized to 100 before the picture came.
        QCOMPARE(view.height(), 150);
    }

    // Opening the detail of an image and closing it at once still completes the load.
    void mediumLoadOutlivesItsView()
    {
        const auto image = storedImage(QSize(64, 32));
        // The view is never shown, so the load has to start in its constructor, unlike that of the
        // thumbnail view.
        delete new ClipboardMediumImageView(image);
        finishLoads();
        QVERIFY(image->state().mediumImage());
    }
};

QTEST_MAIN(tst_ClipboardImageViews)
#include "tst_ClipboardImageViews.moc"
