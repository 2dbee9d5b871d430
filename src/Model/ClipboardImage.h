#pragma once

#include "ClipboardImageState.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <QCoroTask>

class ClipboardItem;

// One image captured from the pasteboard, shared by reference wherever its entry goes. It owns one
// PNG file in the image cache (which it never deletes itself), knows the SHA-256 of that PNG and
// makes a thumbnail (at most 120 px) and a medium rendition (at most 1024 px, kept as PNG) in the
// background.
// Main thread only, except equality, hashing and the constant accessors. The last reference may be
// dropped on any thread: the object is then destroyed on the main thread.
class ClipboardImage : public std::enable_shared_from_this<ClipboardImage> {
public:
    // Size and PNG length, the last resort of equality. Images from a stored file have all zeros.
    struct QuickFingerprint {
        qint64 width = 0;
        qint64 height = 0;
        qint64 pngByteCount = 0;

        bool isZero() const { return width == 0 && height == 0 && pngByteCount == 0; }
        friend bool operator==(const QuickFingerprint&, const QuickFingerprint&) = default;
    };

    static constexpr double thumbnailMaxDimension = 120;
    static constexpr double mediumMaxDimension = ClipboardImageState::mediumMaxDimension;
    // The medium PNGs kept in memory at once, of the images whose rendition was made or asked for
    // last; the others are let go and loaded again from their file when asked. The last one stays
    // whatever its size, and so does one whose image has no file to load it from.
    static constexpr qint64 keptMediumPNGBytes = 2 * 1024 * 1024;

    // A new capture as encoded, hashed and written by `encode`, which runs on any thread.
    struct Encoded {
        QImage image;
        std::optional<QUrl> diskURL;
        std::optional<QByteArray> png;
        QString sha256;
    };
    // Encodes the capture as PNG, writes it to a new file of the cache and hashes it: the slow
    // part of a capture (about 0.1 s for 1080p), safe on any thread. A failed write still gives
    // the bytes, so the hash does not depend on the disk.
    static Encoded encode(const QImage& image);
    // The image of an encoded capture; starts making the renditions.
    static std::shared_ptr<ClipboardImage> create(const Encoded& encoded);
    // A new capture: encode, then create.
    static std::shared_ptr<ClipboardImage> create(const QImage& image);
    // An image whose file is already in the cache; loads nothing until asked.
    static std::shared_ptr<ClipboardImage> create(const QUrl& diskURL, const QString& sha256,
                                                  const QString& recognizedText,
                                                  const QStringList& detectedLabels,
                                                  const std::optional<QImage>& thumbnail);

    // The same image of a stored file with `sha256`, for one restored without a hash.
    std::shared_ptr<ClipboardImage> withSHA256(const QString& sha256) const;

    ClipboardImage(const ClipboardImage&) = delete;
    ClipboardImage& operator=(const ClipboardImage&) = delete;
    ~ClipboardImage();

    ClipboardImageState& state() const { return *m_state; }
    // Decoded at each call (see ClipboardImageState).
    std::optional<QImage> mediumImage() const { return m_state->mediumImage(); }
    bool hasMediumImage() const { return m_state->mediumPNGData().has_value(); }
    std::optional<QByteArray> mediumPNGData() const { return m_state->mediumPNGData(); }
    // The PNG that goes on the pasteboard: the file's own bytes when they are a whole PNG (read,
    // but neither decoded nor encoded again), else the medium rendition's; nothing without either.
    std::optional<QByteArray> pasteboardPNGData() const;
    const std::optional<QUrl>& diskURL() const { return m_diskURL; }
    const QuickFingerprint& quickFingerprint() const { return m_quickFingerprint; }
    // Lowercase hexadecimal SHA-256 of the PNG; empty when there was none. Any thread.
    const QString& sha256() const { return m_sha256; }

    QString recognizedText() const { return m_recognizedText; }
    void setRecognizedText(const QString& text) { m_recognizedText = text; }
    QStringList detectedLabels() const { return m_detectedLabels; }
    void setDetectedLabels(const QStringList& labels) { m_detectedLabels = labels; }
    // The recognised text and the labels, each trimmed, empty ones dropped, one per line.
    QString searchableText() const;

    // Starts loading the thumbnail from the file unless it is there or already loading.
    void loadThumbnailIfNeeded();
    // The running medium load, started when none runs. Its result is the medium PNG, or nothing
    // when the file is missing or unreadable.
    QFuture<std::optional<QByteArray>> startMediumLoadIfNeeded();
    // The medium PNG, loading it when needed; callers waiting at once share one load.
    QCoro::Task<std::optional<QByteArray>> awaitMediumPNGData();
    // Makes sure state().mediumImage() holds the rendition, when the file allows.
    QCoro::Task<> loadMediumImage();

    // Runs `work` once the renditions of a fresh capture are made from its decoded image, at once
    // when none are being made; main thread.
    void afterInitialRendering(std::function<void()> work);

    // Starts the one analysis of a new history entry's image (its text and labels) in the background
    // and stores a non-empty result in the image and in the record `recordId`. Ignores text
    // entries, images without a file and images analysed already. Defined in ImageAnalysis.cpp.
    static void scheduleAnalysisIfNeeded(const ClipboardItem& item, const QUuid& recordId);

    // Deletes the cache folder's ".png" files that are not in the set.
    static void removeOrphanedFiles(const QSet<QUrl>& keeping);
    // "Quorvel/ImageCache" under the XDG data folder (under the temporary folder when that cannot
    // be made, in a folder of this user's alone), worked out and created on first use; empty when
    // no folder can be made.
    static QUrl imageCacheDirectory();

    friend bool operator==(const ClipboardImage& left, const ClipboardImage& right);

private:
    ClipboardImage(std::optional<QUrl> diskURL, QString sha256, QuickFingerprint fingerprint);

    static std::shared_ptr<ClipboardImage> share(ClipboardImage* image);
    void startInitialRendering(const QImage& image, const std::optional<QByteArray>& png);
    void publishMediumLoad(const std::optional<QByteArray>& png);
    // Counts the medium PNG as the one asked for last and lets the oldest go beyond the budget.
    void keepMediumPNG();

    std::unique_ptr<ClipboardImageState> m_state;
    const std::optional<QUrl> m_diskURL;
    QString m_recognizedText;
    QStringList m_detectedLabels;
    const QuickFingerprint m_quickFingerprint;
    // Set once before the object is shared and never changed, so any thread may read it.
    const QString m_sha256;

    // Only touched on the main thread: the workers hand their results back there. The initial
    // rendering counts as the running thumbnail and medium load.
    bool m_thumbnailLoadRunning = false;
    std::optional<QFuture<std::optional<QByteArray>>> m_mediumLoadTask;
    bool m_initialRenderingRunning = false;
    std::vector<std::function<void()>> m_afterInitialRendering;
};

size_t qHash(const ClipboardImage& image, size_t seed = 0);
