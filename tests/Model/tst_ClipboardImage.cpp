/*
 * Exercises the life of a clipboard image: a capture is encoded to PNG, hashed and written to the
 * cache at once, while its thumbnail and medium rendition are made on a worker pool and published
 * on the main thread. Images can also be created from a stored file, in which case renditions are
 * loaded on request. Because publication needs the main thread, tests either let the event loop
 * run or install a manual scheduler and release the pending work themselves. All tests share one
 * temporary cache folder, and cleanup() drains the pool between them.
 */
#include "Model/ClipboardImage.h"
#include "Model/SHA256Digest.h"

#include "Platform/ImageCodec.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "Platform/QtScheduler.h"

#include "TemporaryXdg.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <random>
#include <QThread>
#include <QThreadPool>
#include <thread>

// Needed for the QTest columns in equalityAndHashing_data(), which carry shared pointers through
// QVariant.
Q_DECLARE_METATYPE(std::shared_ptr<ClipboardImage>)

namespace {

// The format has an alpha channel, so filling with a transparent colour really gives transparent
// pixels; the upload test depends on that.
QImage filled(int width, int height, QColor colour = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QString cacheFolder()
{
    return ClipboardImage::imageCacheDirectory().toLocalFile();
}

// Replaces a file of the same name. The file is closed when the function returns, so its bytes are
// complete by the time the caller uses the URL. The image must be encodable, as the optional is
// dereferenced unchecked.
QUrl writePng(const QString& name, const QImage& image)
{
    const QString path = QDir(cacheFolder()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(*ImageCodec::pngData(image));
    return QUrl::fromLocalFile(path);
}

// Takes the overload for images already on disk, with no text, labels or thumbnail. Leaving out
// the hash gives an image that can only be identified by its file.
std::shared_ptr<ClipboardImage> stored(const QUrl& url, const QString& sha256 = {})
{
    return ClipboardImage::create(url, sha256, {}, {}, std::nullopt);
}

// QTRY_VERIFY keeps the event loop running while it polls. A blocking wait would not do, since the
// renditions are published on this same thread.
void waitForRenditions(const ClipboardImage& image)
{
    QTRY_VERIFY(image.state().thumbnail().has_value() && image.mediumImage().has_value());
}

} // namespace

// The temporary folders are held as a member so that they outlive all the tests. Files written by
// one test are therefore still there for the next.
class tst_ClipboardImage : public QObject {
    Q_OBJECT
    TemporaryXdg m_xdg;

private Q_SLOTS:
    void cleanup()
    {
        // Drain the pool before swapping the scheduler, so that no worker is still about to post
        // to the one being destroyed. The swap also undoes the ManualScheduler some tests install.
        Platform::utilityPool().waitForDone();
        Platform::setMainScheduler(std::make_unique<QtScheduler>());
    }

    void captureWritesItsPngIntoTheImageCache()
    {
        const QImage source = filled(80, 60);
        // No wait follows: the file, the hash and the fingerprint are ready as soon as create()
        // returns. Only the renditions come later.
        const auto image = ClipboardImage::create(source);
        QVERIFY(image->diskURL());
        const QFileInfo file(image->diskURL()->toLocalFile());
        QCOMPARE(file.absolutePath(), m_xdg.dataHome() + "/Quorvel/ImageCache");
        // The file name is an upper-case UUID with a lower-case suffix. The suffix matters, as the
        // orphan sweep only considers names ending in ".png".
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$")
                    .match(file.fileName()).hasMatch());

        QFile png(file.filePath());
        QVERIFY(png.open(QIODevice::ReadOnly));
        const QByteArray bytes = png.readAll();
        // The hash is taken over the bytes of the PNG file, not over the pixels, so it can be
        // checked against the file alone.
        QCOMPARE(image->sha256(), SHA256Digest::of(bytes).hexString());
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(image->sha256()).hasMatch());
        QCOMPARE(image->quickFingerprint(), (ClipboardImage::QuickFingerprint { 80, 60, bytes.size() }));
        QCOMPARE(ImageCodec::decode(bytes)->pixelColor(3, 3), QColor(Qt::darkCyan));
    }

    void renditions_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("thumbnail");
        QTest::addColumn<QSize>("medium");

        QTest::newRow("tiny") << QSize(80, 60) << QSize(80, 60) << QSize(80, 60);
        // The longest side is limited to 120 for thumbnails and 1024 for medium. Here 4000 shrinks
        // to 120, a factor of 0.03, so 3000 becomes 90; for medium the factor is 0.256 and 3000
        // becomes 768.
        QTest::newRow("wide") << QSize(4000, 3000) << QSize(120, 90) << QSize(1024, 768);
        // Sizes are rounded, not cut: 300 * 1024 / 2000 is 153.6, which gives 154. The tiny image
        // above shows that nothing is ever enlarged.
        QTest::newRow("tall") << QSize(300, 2000) << QSize(18, 120) << QSize(154, 1024);
        // Scaled down, the width would be 1 * 120 / 5000, which rounds to zero. An image that
        // would vanish this way keeps its original size.
        QTest::newRow("one pixel wide") << QSize(1, 5000) << QSize(1, 5000) << QSize(1, 5000);
    }

    void renditions()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, thumbnail);
        QFETCH(QSize, medium);
        const auto image = ClipboardImage::create(filled(size.width(), size.height()));
        // Connecting after create() misses nothing, because the signals can only be sent once the
        // event loop runs, inside waitForRenditions().
        QSignalSpy thumbnailSpy(&image->state(), &ClipboardImageState::thumbnailChanged);
        QSignalSpy mediumSpy(&image->state(), &ClipboardImageState::mediumImageChanged);
        waitForRenditions(*image);
        QCOMPARE(thumbnailSpy.size(), 1);
        QCOMPARE(mediumSpy.size(), 1);
        QCOMPARE(image->state().thumbnail()->size(), thumbnail);
        QCOMPARE(image->state().mediumImage()->size(), medium);
        QCOMPARE(image->mediumImage(), image->state().mediumImage());
        // The kept PNG bytes are the encoding of exactly the medium image that is shown, so upload
        // and view cannot drift apart.
        QCOMPARE(image->mediumPNGData(), ImageCodec::pngData(*image->mediumImage()));
        QCOMPARE(ImageCodec::decode(*image->mediumPNGData())->size(), medium);
    }

    // What goes on the pasteboard is the file's own PNG, not a decode and a new encoding of it;
    // a file that is not a whole PNG gives way to the medium rendition.
    void pasteboardPngIsTheFilesOwnBytes_data()
    {
        QTest::addColumn<QString>("fileChange");
        QTest::addColumn<bool>("fromFile");

        QTest::newRow("whole file") << QString() << true;
        QTest::newRow("truncated file") << QStringLiteral("truncate") << false;
        QTest::newRow("JPEG in the file") << QStringLiteral("jpeg") << false;
        QTest::newRow("missing file") << QStringLiteral("remove") << false;
    }

    void pasteboardPngIsTheFilesOwnBytes()
    {
        QFETCH(QString, fileChange);
        QFETCH(bool, fromFile);
        // Larger than the medium limit on purpose: the medium version is 1024 x 683, so its PNG
        // cannot be confused with that of the file.
        const QImage source = filled(1500, 1000, Qt::darkMagenta);
        const auto image = ClipboardImage::create(source);
        // The medium rendition has to exist before the file is damaged, as it is what the failing
        // rows fall back on.
        waitForRenditions(*image);
        QFile file(image->diskURL()->toLocalFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray png = file.readAll();
        // One missing byte leaves the signature and nearly all the data intact, so only a check
        // reaching to the end of the file notices it.
        if (fileChange == QLatin1String("truncate"))
            QVERIFY(file.resize(png.size() - 1));
        // The name still ends in .png, so the content has to be examined and not the suffix.
        if (fileChange == QLatin1String("jpeg")) {
            QVERIFY(file.resize(0));
            QVERIFY(source.save(&file, "JPEG"));
        }
        file.close();
        if (fileChange == QLatin1String("remove"))
            QVERIFY(file.remove());

        const std::optional<QByteArray> written = image->pasteboardPNGData();
        QCOMPARE(written, fromFile ? std::optional(png) : image->mediumPNGData());
        // Decoding may yield another pixel format, so the result is converted before the
        // comparison with the source.
        if (fromFile)
            QCOMPARE(ImageCodec::decode(*written)->convertToFormat(source.format()), source);
    }

    void pasteboardPngNeedsAWholeFileOrAMediumRendition()
    {
        const QUrl url = writePng(QStringLiteral("whole.png"), filled(40, 30));
        QFile file(url.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
        file.close();
        // Half a file and no medium rendition loaded: there is nothing whole to offer, so the
        // result is nullopt and not the damaged bytes.
        QCOMPARE(stored(url)->pasteboardPNGData(), std::nullopt);
    }

    // Only the medium PNGs of the images asked for last stay in memory: an older one goes
    // without a signal (a view keeps what it shows) and comes back from its file, the same bytes.
    void mediumPngsBeyondTheBudgetAreLetGo()
    {
        // Noise does not compress: each medium PNG is over half the budget.
        const auto noise = [](quint32 seed) {
            // At 900 x 700 the image is below the 1024 limit, so the medium rendition keeps every
            // noisy pixel. That is 900 * 700 * 3 = 1,890,000 bytes of colour that hardly shrink.
            QImage image(900, 700, QImage::Format_RGB32);
            // A fixed seed makes each picture repeatable, while different seeds give different
            // pictures.
            std::mt19937 random(seed);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = 0xff000000 | (random() & 0xffffff);
            }
            return image;
        };
        const auto older = ClipboardImage::create(noise(1));
        waitForRenditions(*older);
        const std::optional<QByteArray> olderPng = older->mediumPNGData();
        // Guards the premise: with each PNG over half the budget, two of them cannot both be kept.
        // If the budget is raised, this line fails first and shows that the noise image must grow.
        QVERIFY(olderPng->size() > ClipboardImage::keptMediumPNGBytes / 2);
        QSignalSpy olderChanged(&older->state(), &ClipboardImageState::mediumImageChanged);

        const auto newer = ClipboardImage::create(noise(2));
        waitForRenditions(*newer);
        QVERIFY(newer->mediumPNGData());
        QCOMPARE(older->mediumPNGData(), std::nullopt);
        QCOMPARE(olderChanged.size(), 0);

        // Asking again makes the older image the latest one. Its PNG returns from the file and
        // pushes out the newer one, so the order of requests counts, not the order of creation.
        older->startMediumLoadIfNeeded();
        QTRY_VERIFY(older->mediumPNGData());
        QCOMPARE(older->mediumPNGData(), olderPng);
        QCOMPARE(newer->mediumPNGData(), std::nullopt);
    }

    void transparentPixelsBecomeWhiteInTheUpload()
    {
        const auto image = ClipboardImage::create(filled(50, 50, Qt::transparent));
        waitForRenditions(*image);
        // JPEG has no alpha channel. Without blending onto white, the transparent pixels would
        // show their colour value, which is black.
        const auto jpeg = ImageCodec::jpegDataOnWhite(*image->mediumImage(), 0.82);
        QVERIFY(jpeg);
        QCOMPARE(ImageCodec::decode(*jpeg)->pixelColor(25, 25).lightness(), 255);
    }

    void equalityAndHashing_data()
    {
        QTest::addColumn<std::shared_ptr<ClipboardImage>>("left");
        QTest::addColumn<std::shared_ptr<ClipboardImage>>("right");
        QTest::addColumn<bool>("equal");

        const auto capture = ClipboardImage::create(filled(30, 20, Qt::red));
        const auto samePixels = ClipboardImage::create(filled(30, 20, Qt::red));
        const auto otherPixels = ClipboardImage::create(filled(30, 20, Qt::blue));
        const QUrl fileA = writePng("A.png", filled(8, 8));
        const QUrl fileB = writePng("B.png", filled(8, 8));

        QTest::newRow("same object") << capture << capture << true;
        QTest::newRow("identical pngs, two files") << capture << samePixels << true;
        QTest::newRow("different pixels, same size") << capture << otherPixels << false;
        QTest::newRow("stored, no hash, same file") << stored(fileA) << stored(fileA) << true;
        QTest::newRow("stored, no hash, other file") << stored(fileA) << stored(fileB) << false;
        // When both sides have a hash, it alone decides: the file is the same here, but the images
        // count as different.
        QTest::newRow("hashes decide before files") << stored(fileA, "aa") << stored(fileA, "bb") << false;
        // The reverse case: equal hashes make two images equal although they lie in different
        // files.
        QTest::newRow("same hash, other files") << stored(fileA, capture->sha256()) << capture << true;
        // One side has no hash and the files differ, so nothing proves them equal.
        QTest::newRow("zero fingerprint on the left") << stored(fileA) << capture << false;
    }

    void equalityAndHashing()
    {
        QFETCH(std::shared_ptr<ClipboardImage>, left);
        QFETCH(std::shared_ptr<ClipboardImage>, right);
        QFETCH(bool, equal);
        QCOMPARE(*left == *right, equal);
        // Swapping the sides checks symmetry, which matters most where only one of them has a
        // hash.
        QCOMPARE(*right == *left, equal);
        // Equal images must have equal hash values or lookups in hashed containers would miss
        // them. Unequal images may collide, so nothing is asserted for them.
        if (equal)
            QCOMPARE(qHash(*left), qHash(*right));
    }

    void failedWriteStillHashesTheBytes()
    {
        const QString folder = cacheFolder();
        const QString aside = folder + ".aside";
        QVERIFY(QDir().rename(folder, aside));
        {
            // A plain file now occupies the folder's name, so a PNG can neither be written there
            // nor the folder be created again.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const auto first = ClipboardImage::create(filled(12, 10, Qt::yellow));
        const auto second = ClipboardImage::create(filled(12, 10, Qt::yellow));
        // The folder is put back before any result is checked. A failing QVERIFY leaves the
        // function at once and would otherwise leave the later tests without a cache.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(aside, folder));

        QCOMPARE(first->diskURL(), std::nullopt);
        QVERIFY(!first->sha256().isEmpty());
        QVERIFY(first->quickFingerprint().pngByteCount > 0);
        QVERIFY(*first == *second);
        // The renditions come from the captured pixels in memory, so they appear even though there
        // is no file.
        waitForRenditions(*first);
        QCOMPARE(first->mediumImage()->size(), QSize(12, 10));
    }

    void nullCaptureIsAnEmptyImageWithoutRenditions()
    {
        const auto image = ClipboardImage::create(QImage());
        Platform::utilityPool().waitForDone();
        // Proving that something does not happen takes both waits: the pool finishes any work,
        // then the event loop gets a chance to deliver a result.
        QTest::qWait(10);
        QCOMPARE(image->diskURL(), std::nullopt);
        QVERIFY(image->sha256().isEmpty());
        QVERIFY(image->quickFingerprint().isZero());
        QCOMPARE(image->state().thumbnail(), std::nullopt);
        QCOMPARE(image->mediumImage(), std::nullopt);
        // Two empty images have neither a hash nor a file to compare, so they count as different
        // and not as duplicates of each other.
        QVERIFY(!(*image == *ClipboardImage::create(QImage())));
    }

    void thumbnailLoadRunsOncePerImage()
    {
        // Platform owns the scheduler; the raw pointer is kept to drive it and is valid until
        // cleanup() installs another one.
        auto* main = new ManualScheduler;
        Platform::setMainScheduler(std::unique_ptr<Scheduler>(main));
        const auto image = stored(writePng("thumb.png", filled(600, 300)));
        QSignalSpy spy(&image->state(), &ClipboardImageState::thumbnailChanged);

        image->loadThumbnailIfNeeded();
        image->loadThumbnailIfNeeded();
        Platform::utilityPool().waitForDone();
        // Both requests were made before anything was published, yet only one result is waiting,
        // so the second one joined the load already running.
        QCOMPARE(main->pendingCount(), 1);
        main->runPending();
        QCOMPARE(spy.size(), 1);
        QCOMPARE(image->state().thumbnail()->size(), QSize(120, 60));

        image->loadThumbnailIfNeeded();
        Platform::utilityPool().waitForDone();
        // With the thumbnail in place, a further request starts no work at all.
        QCOMPARE(main->pendingCount(), 0);
    }

    void storedImageKeepsTheThumbnailItWasGiven()
    {
        const QImage given = filled(10, 10, Qt::magenta);
        // The path does not exist, so the thumbnail can only be the one passed in. Creating a
        // stored image neither reads the file nor fills in the fingerprint or medium rendition.
        const auto image = ClipboardImage::create(QUrl::fromLocalFile("/nonexistent/x.png"), "", "text",
                                                  { "label" }, given);
        QCOMPARE(image->state().thumbnail(), std::optional(given));
        QCOMPARE(image->quickFingerprint(), ClipboardImage::QuickFingerprint {});
        QCOMPARE(image->mediumImage(), std::nullopt);
    }

    void mediumLoadIsSharedAndPublishedTogether()
    {
        const auto image = stored(writePng("medium.png", filled(2048, 100)));
        QSignalSpy spy(&image->state(), &ClipboardImageState::mediumImageChanged);
        // Both requests are made before either is waited for, so the second one finds the first
        // still under way. One signal for the two of them shows that the file was loaded once.
        auto first = image->awaitMediumPNGData();
        auto second = image->awaitMediumPNGData();
        const auto firstBytes = QCoro::waitFor(first);
        const auto secondBytes = QCoro::waitFor(second);
        QVERIFY(firstBytes);
        QCOMPARE(firstBytes, secondBytes);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(image->mediumPNGData(), firstBytes);
        QCOMPARE(image->mediumImage()->size(), QSize(1024, 50));
        QCOMPARE(image->state().mediumImage(), image->mediumImage());
    }

    void aLoadedMediumIsGivenAgainWhole()
    {
        const auto image = stored(writePng("again.png", filled(300, 200)));
        const std::optional<QByteArray> loaded = QCoro::waitFor(image->awaitMediumPNGData());
        QVERIFY(loaded && !loaded->isEmpty());
        // Later callers must get the bytes in full. If an earlier caller's result were moved out
        // of shared storage, an empty array would be left for this one.
        QCOMPARE(QCoro::waitFor(image->awaitMediumPNGData()), loaded);
        QCOMPARE(QCoro::waitFor(image->awaitMediumPNGData()), loaded);
        QCOMPARE(image->mediumPNGData(), loaded);
    }

    void mediumLoadOfAMissingFileGivesNothingAndTriesAgain()
    {
        const QString path = QDir(cacheFolder()).filePath("late.png");
        QFile::remove(path);
        const auto image = stored(QUrl::fromLocalFile(path));
        // A failed load is not remembered as final. Once the file appears, the next request reads
        // it and succeeds.
        QCOMPARE(QCoro::waitFor(image->awaitMediumPNGData()), std::nullopt);
        QCOMPARE(image->state().mediumImage(), std::nullopt);

        writePng("late.png", filled(40, 30));
        QCoro::waitFor(image->loadMediumImage());
        QCOMPARE(image->state().mediumImage()->size(), QSize(40, 30));
    }

    void mediumLoadOfABrokenFileGivesNothing()
    {
        const QString path = QDir(cacheFolder()).filePath("broken.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The PNG signature is right but garbage follows, so the file passes a check of its first
        // bytes and fails only when it is decoded.
        file.write("\x89PNG\r\n\x1a\nnot really");
        file.close();
        const auto image = stored(QUrl::fromLocalFile(path));
        QCOMPARE(QCoro::waitFor(image->awaitMediumPNGData()), std::nullopt);
        image->loadThumbnailIfNeeded();
        Platform::utilityPool().waitForDone();
        QTest::qWait(10);
        QCOMPARE(image->state().thumbnail(), std::nullopt);
    }

    void lastReferenceDroppedOnAWorkerIsDestroyedOnTheMainThread()
    {
        auto image = ClipboardImage::create(filled(20, 20));
        QThread* destroyedOn = nullptr;
        // A direct connection runs the lambda on the thread that destroys the state, which is what
        // is being measured. A queued one would report the receiver's thread whatever happened.
        connect(&image->state(), &QObject::destroyed, this, [&] { destroyedOn = QThread::currentThread(); },
                Qt::DirectConnection);
        // Moving the pointer into the worker leaves no reference in this test, so the reset
        // happens away from the main thread. Destruction must then be passed back, which is why
        // the event loop runs below.
        std::thread worker([held = std::move(image)]() mutable { held.reset(); });
        worker.join();
        QTRY_VERIFY(destroyedOn != nullptr);
        QCOMPARE(destroyedOn, QThread::currentThread());
    }

    // A view or an upload that asks while a capture's first renditions are made waits for them:
    // the file is not decoded again.
    void loadsAskedDuringTheFirstRenditionsWaitForThem()
    {
        // Nothing is published until runPending() is called, which holds the image in the state
        // where its first renditions are still outstanding.
        auto* main = new ManualScheduler;
        Platform::setMainScheduler(std::unique_ptr<Scheduler>(main));
        const auto image = ClipboardImage::create(filled(2048, 100));
        // With the file gone, a second decode could only fail, so any result has to come from the
        // captured pixels.
        QVERIFY(QFile::remove(image->diskURL()->toLocalFile()));
        image->loadThumbnailIfNeeded();
        const QFuture<std::optional<QByteArray>> medium = image->startMediumLoadIfNeeded();
        Platform::utilityPool().waitForDone();
        // One task delivers the thumbnail and the medium rendition and also completes the future
        // that was handed out earlier.
        QCOMPARE(main->runPending(), 1);
        QVERIFY(medium.isFinished());
        QVERIFY(image->mediumPNGData());
        QCOMPARE(medium.result(), image->mediumPNGData());
        // 100 * 120 / 2048 is 5.86, rounded to 6.
        QCOMPARE(image->state().thumbnail()->size(), QSize(120, 6));
        QCOMPARE(image->mediumImage()->size(), QSize(1024, 50));
    }

    void renderingForAnImageAlreadyGoneDoesNothing()
    {
        const QImage big = filled(3000, 3000);
        ClipboardImage::create(big); // dropped at once; its background work must find it gone
        Platform::utilityPool().waitForDone();
        // Gives the event loop a chance to run anything posted for the image that is gone. The
        // test passes if none of it touches the destroyed object.
        QTest::qWait(10);
    }

    void searchableText()
    {
        const auto image = stored(QUrl::fromLocalFile("/nonexistent/y.png"));
        QCOMPARE(image->searchableText(), QString());
        image->setRecognizedText("  Invoice 42 \n");
        // Each entry is trimmed and blank ones are dropped, so four labels leave two. The
        // recognised text comes first and the parts are joined by line breaks.
        image->setDetectedLabels({ " document", "", " \t", "paper\n" });
        QCOMPARE(image->searchableText(), QString("Invoice 42\ndocument\npaper"));
    }

    void stateSignalsOnlyRealChanges()
    {
        ClipboardImageState state;
        QSignalSpy spy(&state, &ClipboardImageState::thumbnailChanged);
        state.setThumbnail(std::nullopt);
        QCOMPARE(spy.size(), 0);
        state.setThumbnail(filled(4, 4, Qt::red));
        // A separate image with the same pixels: values are compared, not objects, so no signal is
        // sent and the count stays at 1.
        state.setThumbnail(filled(4, 4, Qt::red));
        QCOMPARE(spy.size(), 1);
        state.setThumbnail(filled(4, 4, Qt::green));
        state.setThumbnail(std::nullopt);
        // One signal each for red, green and the final removal.
        QCOMPARE(spy.size(), 3);
    }

    void sha256HexComponents()
    {
        const SHA256Digest digest = SHA256Digest::of("abc");
        // A SHA-256 digest has 32 bytes, each given as two hex digits, which makes the 64
        // characters of hexString().
        QCOMPARE(digest.hexComponents().size(), 32);
        QCOMPARE(digest.hexComponents().first(), QString("ba"));
        QCOMPARE(digest.hexString(), QString("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    void orphanSweepDeletesOnlyUnkeptLowerCasePngs()
    {
        const QDir folder(cacheFolder());
        // Earlier tests leave their files in the shared folder, so it is emptied first to make the
        // exact listings below meaningful.
        for (const QString& name : folder.entryList(QDir::Files))
            QFile::remove(folder.filePath(name));
        const QUrl kept = writePng("kept.png", filled(2, 2));
        writePng("orphan.png", filled(2, 2));
        writePng("upper.PNG", filled(2, 2));
        writePng("notes.txt", filled(2, 2));

        ClipboardImage::removeOrphanedFiles({ kept });
        QCOMPARE(folder.entryList(QDir::Files, QDir::Name), (QStringList { "kept.png", "notes.txt", "upper.PNG" }));

        // An empty keep list means that no image is in use any more, so kept.png goes as well.
        // Files with another suffix, or with the suffix in capitals, are still left alone.
        ClipboardImage::removeOrphanedFiles({});
        QCOMPARE(folder.entryList(QDir::Files, QDir::Name), (QStringList { "notes.txt", "upper.PNG" }));
    }
};

// Starts a full application and not just a core one, as these tests work with images and rely on
// its event loop for published results.
QTEST_MAIN(tst_ClipboardImage)
#include "tst_ClipboardImage.moc"
