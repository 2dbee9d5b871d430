/*
 * Keeps a clipboard picture as a PNG file in a cache folder plus two scaled renditions in memory,
 * a thumbnail and a medium PNG. A new capture is encoded and saved, then a pool thread scales it
 * and posts the results to the main scheduler, where the image's state changes. An image restored
 * from its file decodes it on demand, and simultaneous requests for the medium PNG share one load.
 * Medium PNGs that can be rebuilt from disk share a budget, the longest unused dropped first.
 * Images must be owned by a shared pointer, since background work holds weak ones.
 */
#include "ClipboardImage.h"

#include "ImageCacheFile.h"
#include "SHA256Digest.h"

#include "Platform/Directories.h"
#include "Platform/ImageCodec.h"
#include "Platform/Platform.h"
#include "Platform/PrivateFiles.h"
#include "Platform/Scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <QCoroFuture>
#include <utility>
#include <unistd.h>

namespace {

// Writes the PNG to a new file of the cache; its URL, or none when that failed.
std::optional<QUrl> saveToCache(const QByteArray& png)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1String(".png");
    const QString folder = ClipboardImage::imageCacheDirectory().toLocalFile();
    if (folder.isEmpty())
        return std::nullopt;
    PrivateFiles::restrictPath(folder); // whoever loosened it since
    const QString path = QDir(folder).filePath(name);
    QSaveFile file(path);
    // Permissions are set before any byte is written. QSaveFile writes to a temporary file and
    // renames it on commit(), so a failure at any step leaves no partial PNG under the final name.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(PrivateFiles::fileMode)
        || file.write(png) != png.size() || !file.commit())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

using MediumResult = std::optional<QByteArray>;

// The medium PNG as it is kept for the image's life: an encoder's buffer grows by halves and
// more, which every kept rendition would carry as spare room.
MediumResult kept(MediumResult png)
{
    if (png)
        png->squeeze();
    return png;
}

// The images whose medium PNG counts against the budget, the one asked for last at the end.
// Main thread only; an image leaves it when it goes.
std::vector<ClipboardImage*>& keptMediums()
{
    static std::vector<ClipboardImage*> images;
    return images;
}

constexpr const char* cacheFolderName = "/ImageCache";
constexpr auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// A real folder, not a link, that this user owns.
bool isOwnFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink() && info.ownerId() == ::geteuid();
}

// Every user can create folders in the temporary folder. Ours must be ours alone: another user's
// folder (or a link to one) would let them read the images and choose which folder's PNG files
// the orphan sweep deletes. When the usual one is not ours, a fresh private folder serves the run.
QString temporaryCacheFolder()
{
    const QString appFolder = Directories::tempFolder() + QLatin1Char('/') + QLatin1String(Directories::appFolderName);
    const QString folder = appFolder + QLatin1String(cacheFolderName);
    QDir().mkpath(folder);
    // Both levels are checked, because the owner of the parent folder could swap the child. The
    // mode is narrowed only once both are known to be ours.
    if (isOwnFolder(appFolder) && isOwnFolder(folder)) {
        QFile::setPermissions(appFolder, ownerOnly);
        QFile::setPermissions(folder, ownerOnly);
        return folder;
    }
    // QTemporaryDir replaces the X's to make a new unique folder; auto-removal is off so it
    // outlives this local object. On failure the empty path becomes an empty URL, and
    // saveToCache() then reports no file.
    QTemporaryDir fresh(appFolder + QLatin1String("-ImageCache-XXXXXX"));
    fresh.setAutoRemove(false);
    return fresh.isValid() ? fresh.path() : QString();
}

} // namespace

ClipboardImage::ClipboardImage(std::optional<QUrl> diskURL, QString sha256, QuickFingerprint fingerprint)
    : m_state(std::make_unique<ClipboardImageState>())
    , m_diskURL(std::move(diskURL))
    , m_quickFingerprint(fingerprint)
    , m_sha256(std::move(sha256))
{
}

ClipboardImage::~ClipboardImage()
{
    // Otherwise the list would keep a dangling pointer that the next keepMediumPNG() reads.
    std::erase(keptMediums(), this);
}

std::shared_ptr<ClipboardImage> ClipboardImage::share(ClipboardImage* image)
{
    // Its state is a QObject of the main thread, so the image must die there too.
    return std::shared_ptr<ClipboardImage>(image, [](ClipboardImage* doomed) {
        // The last reference can go on any thread. From another thread the deletion is queued to
        // the main event loop; with no application object there is no loop to queue to, so it
        // happens in place.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            delete doomed;
        else
            QMetaObject::invokeMethod(app, [doomed] { delete doomed; }, Qt::QueuedConnection);
    });
}

ClipboardImage::Encoded ClipboardImage::encode(const QImage& image)
{
    Encoded encoded { image, std::nullopt, ImageCodec::pngData(image), QString() };
    // If encoding fails, the image has no file and an empty hash. If only saving fails, the hash
    // of the PNG bytes is still set and the picture lives from memory.
    if (encoded.png) {
        encoded.diskURL = saveToCache(*encoded.png);
        encoded.sha256 = SHA256Digest::of(*encoded.png).hexString();
    }
    return encoded;
}

std::shared_ptr<ClipboardImage> ClipboardImage::create(const Encoded& encoded)
{
    const QImage& image = encoded.image;
    const QuickFingerprint fingerprint { image.width(), image.height(), encoded.png ? encoded.png->size() : 0 };
    // share() comes first: startInitialRendering() calls weak_from_this(), which gives an empty
    // pointer until a shared pointer owns the object.
    auto result = share(new ClipboardImage(encoded.diskURL, encoded.sha256, fingerprint));
    result->startInitialRendering(image, encoded.png);
    return result;
}

std::shared_ptr<ClipboardImage> ClipboardImage::create(const QImage& image) { return create(encode(image)); }

std::shared_ptr<ClipboardImage> ClipboardImage::create(const QUrl& diskURL, const QString& sha256,
                                                       const QString& recognizedText,
                                                       const QStringList& detectedLabels,
                                                       const std::optional<QImage>& thumbnail)
{
    // The fingerprint stays zero because the file is not decoded here, so comparison relies on the
    // hash or the URL. No rendering starts either; renditions load when asked for.
    auto result = share(new ClipboardImage(diskURL, sha256, {}));
    result->m_recognizedText = recognizedText;
    result->m_detectedLabels = detectedLabels;
    result->m_state->setThumbnail(thumbnail);
    return result;
}

std::shared_ptr<ClipboardImage> ClipboardImage::withSHA256(const QString& sha256) const
{
    auto result = share(new ClipboardImage(m_diskURL, sha256, m_quickFingerprint));
    result->m_recognizedText = m_recognizedText;
    result->m_detectedLabels = m_detectedLabels;
    result->m_state->setThumbnail(m_state->thumbnail());
    return result;
}

void ClipboardImage::startInitialRendering(const QImage& image, const std::optional<QByteArray>& png)
{
    if (image.isNull())
        return;
    // The rendering is the image's running thumbnail and medium load: a view or an upload that
    // asks meanwhile waits for it instead of decoding the file again.
    m_initialRenderingRunning = true;
    m_thumbnailLoadRunning = true;
    auto promise = std::make_shared<QPromise<MediumResult>>();
    promise->start();
    m_mediumLoadTask = promise->future();
    Scheduler* main = &Platform::mainScheduler();
    std::weak_ptr<ClipboardImage> weak = weak_from_this();
    Platform::utilityPool().start([weak, image = image, png = png, main, promise]() mutable {
        // Returning here destroys the unfinished promise, which cancels its future, so a waiter
        // ends with no result instead of hanging.
        if (weak.expired())
            return;
        const QImage medium = ImageCodec::scaledToFit(image, mediumMaxDimension);
        const QImage thumbnail = ImageCodec::scaledToFit(image, thumbnailMaxDimension);
        // The whole capture is not needed any more.
        image = QImage();
        MediumResult mediumPNG = kept(ImageCodec::pngData(medium));
        if (!mediumPNG)
            mediumPNG = png;
        png.reset();
        main->post([weak, thumbnail, mediumPNG, promise] {
            if (const auto self = weak.lock()) {
                self->m_state->setThumbnail(thumbnail);
                self->m_thumbnailLoadRunning = false;
                self->publishMediumLoad(mediumPNG);
                // The flag goes down and the list is emptied before the work runs, so work that
                // calls afterInitialRendering() again runs at once instead of growing the list
                // being walked.
                self->m_initialRenderingRunning = false;
                for (const auto& work : std::exchange(self->m_afterInitialRendering, {}))
                    work();
            }
            // Waiters are released last, when the state already holds the result. This is outside
            // the test for the image, so the future is finished even when the image is gone.
            promise->addResult(mediumPNG);
            promise->finish();
        });
    });
}

void ClipboardImage::publishMediumLoad(const std::optional<QByteArray>& png)
{
    // The PNG is stored before the slot empties, so a caller who finds no running load finds the
    // data. After a failed load the empty slot lets the next request try again.
    m_state->setMediumPNGData(png);
    m_mediumLoadTask.reset();
    keepMediumPNG();
}

void ClipboardImage::keepMediumPNG()
{
    std::vector<ClipboardImage*>& kept = keptMediums();
    std::erase(kept, this);
    // Without a disk file the medium PNG could not be rebuilt, so such an image is never counted
    // or dropped.
    if (!m_state->mediumPNGData() || !m_diskURL)
        return;
    kept.push_back(this);
    qint64 bytes = 0;
    for (const ClipboardImage* image : kept)
        bytes += image->m_state->mediumPNGData()->size();
    // With a budget of 100 bytes and sizes 40, 50 and 30, the total 120 loses the 40 and stops at
    // 80. The size test spares the newest image even when it alone exceeds the budget.
    while (bytes > keptMediumPNGBytes && kept.size() > 1) {
        ClipboardImage* oldest = kept.front();
        bytes -= oldest->m_state->mediumPNGData()->size();
        oldest->m_state->dropMediumPNGData();
        kept.erase(kept.begin());
    }
}

void ClipboardImage::afterInitialRendering(std::function<void()> work)
{
    if (m_initialRenderingRunning)
        m_afterInitialRendering.push_back(std::move(work));
    else
        work();
}

void ClipboardImage::loadThumbnailIfNeeded()
{
    if (m_state->thumbnail() || m_thumbnailLoadRunning)
        return;
    m_thumbnailLoadRunning = true;
    Scheduler* main = &Platform::mainScheduler();
    std::weak_ptr<ClipboardImage> weak = weak_from_this();
    Platform::utilityPool().start([weak, url = m_diskURL, main] {
        if (weak.expired())
            return;
        const auto full = url ? ImageCacheFile::decode(url->toLocalFile()) : std::nullopt;
        const auto thumbnail = full ? std::optional(ImageCodec::scaledToFit(*full, thumbnailMaxDimension)) : std::nullopt;
        // The slot empties only after the rendition is published, so whoever sees it empty also
        // sees the result.
        main->post([weak, thumbnail] {
            const auto self = weak.lock();
            if (!self)
                return;
            if (thumbnail)
                self->m_state->setThumbnail(thumbnail);
            self->m_thumbnailLoadRunning = false;
        });
    });
}

QFuture<std::optional<QByteArray>> ClipboardImage::startMediumLoadIfNeeded()
{
    // Repeated requests get the same running future, so the file is decoded once for all of them.
    if (m_mediumLoadTask)
        return *m_mediumLoadTask;
    auto promise = std::make_shared<QPromise<MediumResult>>();
    promise->start();
    m_mediumLoadTask = promise->future();

    Scheduler* main = &Platform::mainScheduler();
    std::weak_ptr<ClipboardImage> weak = weak_from_this();
    Platform::utilityPool().start([weak, url = m_diskURL, main, promise] {
        // Unlike the thumbnail load, this does not return early for a vanished image: it passes on
        // an empty result so that the promise finishes.
        auto full = (!weak.expired() && url) ? ImageCacheFile::decode(url->toLocalFile()) : std::nullopt;
        MediumResult png;
        if (full) {
            png = kept(ImageCodec::pngData(ImageCodec::scaledToFit(*full, mediumMaxDimension)));
            if (!png)
                png = ImageCodec::pngData(*full);
            full.reset();
        }
        main->post([weak, png, promise] {
            if (const auto self = weak.lock())
                self->publishMediumLoad(png);
            promise->addResult(png);
            promise->finish();
        });
    });
    return *m_mediumLoadTask;
}

QCoro::Task<std::optional<QByteArray>> ClipboardImage::awaitMediumPNGData()
{
    if (const std::optional<QByteArray> png = mediumPNGData()) {
        keepMediumPNG();
        co_return png;
    }
    // Holds the image across the suspension; with it gone the worker would skip the decode.
    const auto keepAlive = shared_from_this();
    const QFuture<MediumResult> load = startMediumLoadIfNeeded();
    // Awaited as void so that no result is fetched from a cancelled future; the count below tells
    // whether there is one.
    co_await QFuture<void>(load);
    // A load that never finished (the application is going away) has no result.
    co_return load.resultCount() > 0 ? load.result() : std::nullopt;
}

QCoro::Task<> ClipboardImage::loadMediumImage()
{
    co_await awaitMediumPNGData();
}

std::optional<QByteArray> ClipboardImage::pasteboardPNGData() const
{
    if (m_diskURL) {
        const std::optional<QByteArray> png = ImageCacheFile::read(m_diskURL->toLocalFile());
        // The file holds the full-size picture; a missing or truncated one falls back to the
        // medium PNG, which may be smaller or absent.
        if (png && ImageCodec::isWholePng(*png))
            return png;
    }
    return mediumPNGData();
}

QString ClipboardImage::searchableText() const
{
    QStringList parts;
    for (const QString& entry : QStringList { m_recognizedText } + m_detectedLabels) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    return parts.join(QLatin1Char('\n'));
}

void ClipboardImage::removeOrphanedFiles(const QSet<QUrl>& keeping)
{
    const QString folderPath = imageCacheDirectory().toLocalFile();
    if (folderPath.isEmpty() || !QFileInfo(folderPath).isDir())
        return;
    const QDir folder(folderPath);
    QSet<QString> kept;
    // Paths are cleaned on both sides so that different spellings of one path match. A PNG not
    // listed is deleted, so `keeping` must name every file still in use; an empty set clears them
    // all.
    for (const QUrl& url : keeping)
        kept.insert(QDir::cleanPath(url.toLocalFile()));
    const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry : folder.entryInfoList(filter)) {
        const QString path = QDir::cleanPath(entry.absoluteFilePath());
        if (entry.suffix() == QLatin1String("png") && !kept.contains(path))
            QFile::remove(path);
    }
}

QUrl ClipboardImage::imageCacheDirectory()
{
    // Settled once per process: later changes to the folders do not move the cache, so files of
    // one run stay in one place.
    static const QUrl directory = [] {
        const QString dataHome = Directories::dataHome();
        if (!QDir().mkpath(dataHome))
            return QUrl::fromLocalFile(temporaryCacheFolder());
        const QString folder = Directories::appDataFolder() + QLatin1String(cacheFolderName);
        PrivateFiles::makeFolder(folder, Directories::appDataFolder()); // a failure shows when the first file is written
        return QUrl::fromLocalFile(folder);
    }();
    return directory;
}

bool operator==(const ClipboardImage& left, const ClipboardImage& right)
{
    if (&left == &right)
        return true;
    // When both hashes are known they alone decide, even if the URLs are equal.
    if (!left.m_sha256.isEmpty() && !right.m_sha256.isEmpty())
        return left.m_sha256 == right.m_sha256;
    if (left.m_diskURL && right.m_diskURL && *left.m_diskURL == *right.m_diskURL)
        return true;
    // Images restored from disk carry a zero fingerprint, which would otherwise make unrelated
    // ones equal. Matching dimensions and byte count is only a likely match, used when nothing
    // better is known.
    if (left.m_quickFingerprint.isZero())
        return false;
    return left.m_quickFingerprint == right.m_quickFingerprint;
}

size_t qHash(const ClipboardImage& image, size_t seed)
{
    if (!image.sha256().isEmpty())
        return qHash(image.sha256(), seed);
    if (image.diskURL())
        return qHash(image.diskURL()->path(), seed);
    const auto& fingerprint = image.quickFingerprint();
    return qHashMulti(seed, fingerprint.width, fingerprint.height, fingerprint.pngByteCount);
}
