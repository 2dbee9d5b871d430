/*
 * Labels an image with the classes of a neural network, the most confident first. The image is
 * cropped and scaled to the network's input, and the logits become confidences that sum to about
 * one. The network is read for the first image, shared through a mutex-guarded state and dropped
 * after a time without images. Each classification holds its own reference, so it computes outside
 * the lock and an unload meanwhile cannot free the network under it.
 */
#include "EfficientNetImageClassifier.h"

#include "Platform/Directories.h"
#include "Platform/Logging.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QFile>
#include <QMutex>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The evaluation crop of the network's training: 224 of 224 + 32.
constexpr double cropFraction = 224.0 / 256.0;
// Maps bytes to about -1 to 1: 0 becomes -127 / 128 = -0.992 and 255 becomes 128 / 128 = 1.
constexpr float inputMean = 127.0f;
constexpr float inputScale = 128.0f;

// Returns an empty list when the resource cannot be opened; network() then refuses to load because
// the count does not match.
QStringList readClassNames()
{
    QFile file(QStringLiteral(":/quorvel/imagenet-classes.txt"));
    QStringList names;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return names;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1Char('#')))
            names << line;
    }
    return names;
}

} // namespace

// Held by shared_ptr so that an idle callback can keep a weak reference and find out whether the
// classifier is gone.
struct EfficientNetImageClassifier::Weights {
    explicit Weights(QString path)
        : path(std::move(path))
    {
    }

    const QString path;
    QMutex mutex;
    std::shared_ptr<const EfficientNetLite> network;
    // A failed read is not tried again: the next image would fail the same way.
    bool unusable = false;
    // Goes up with each classified image, so a delayed callback can tell whether another came
    // after its own.
    quint64 generation = 0;
};

QString EfficientNetImageClassifier::installedWeightsPath()
{
    return Directories::installedDataFolder() + QLatin1Char('/') + QLatin1String(weightsFileName);
}

EfficientNetImageClassifier::EfficientNetImageClassifier(QString weightsPath)
    : m_weights(std::make_shared<Weights>(std::move(weightsPath)))
{
}

EfficientNetImageClassifier::~EfficientNetImageClassifier() = default;

// A name's position is its class index, so the list must keep the order of the network's outputs.
const QStringList& EfficientNetImageClassifier::classNames()
{
    static const QStringList names = readClassNames();
    return names;
}

bool EfficientNetImageClassifier::isLoaded() const
{
    const QMutexLocker lock(&m_weights->mutex);
    return m_weights->network != nullptr;
}

// The lock is held while the file is read, so two first images at once read it only once;
// isLoaded() waits meanwhile. After a failure this returns null for the life of the object.
std::shared_ptr<const EfficientNetLite> EfficientNetImageClassifier::network() const
{
    const QMutexLocker lock(&m_weights->mutex);
    if (m_weights->network || m_weights->unusable)
        return m_weights->network;
    try {
        if (classNames().size() != EfficientNetLite::classCount)
            throw std::runtime_error("the class names are missing from the build");
        m_weights->network = std::make_shared<const EfficientNetLite>(m_weights->path);
    } catch (const std::exception& error) {
        m_weights->unusable = true;
        qCWarning(lcRuntime) << "Images get no labels:" << error.what();
    }
    return m_weights->network;
}

void EfficientNetImageClassifier::letGoWhenIdle() const
{
    quint64 generation = 0;
    {
        const QMutexLocker lock(&m_weights->mutex);
        generation = ++m_weights->generation;
    }
    // Only the look after the last image finds no image since; a classification running then
    // keeps the network until it ends.
    Platform::mainScheduler().postAfter(idleLifetime, [weak = std::weak_ptr<Weights>(m_weights), generation] {
        if (const std::shared_ptr<Weights> weights = weak.lock())
            letGo(*weights, generation);
    });
}

// Without a generation the check is skipped and the network goes at once; the next image reads it
// again.
void EfficientNetImageClassifier::unload() const
{
    letGo(*m_weights, std::nullopt);
}

void EfficientNetImageClassifier::letGo(Weights& weights, std::optional<quint64> generation)
{
    std::shared_ptr<const EfficientNetLite> dropped;
    {
        const QMutexLocker lock(&weights.mutex);
        if (generation && weights.generation != *generation)
            return;
        // Moved out under the lock but destroyed after it, so other threads do not wait while the
        // weights are freed.
        dropped = std::move(weights.network);
    }
    if (dropped) {
        dropped.reset();
        Platform::releaseFreeMemory();
    }
}

std::vector<float> EfficientNetImageClassifier::preparedInput(const QImage& image)
{
    constexpr int size = EfficientNetLite::inputSize;
    // An image of 1000 × 600 gives a side of 600 · 0.875 = 525, with its corner at x = 238 and y =
    // 38. The minimum of 1 keeps tiny images from an empty square.
    const int side = std::max(1, int(std::min(image.width(), image.height()) * cropFraction));
    // The square is scaled where it lies in the image, not copied out first: a copy of a large
    // image's square would cost as much memory as the image.
    const bool bytePixels = image.depth() >= 8 && image.format() != QImage::Format_Indexed8;
    // The corner is found by whole bytes per pixel, which smaller depths lack, and a view on bare
    // pixels would lose the colour table of an indexed image.
    const QImage source = bytePixels ? image : image.convertToFormat(QImage::Format_ARGB32);
    const uchar* corner = source.constScanLine((source.height() - side + 1) / 2)
        + size_t((source.width() - side + 1) / 2) * size_t(source.depth() / 8);
    // Borrows the pixels of `source`, which must outlive it, and keeps the full image's line
    // length to step from row to row.
    const QImage square(corner, side, side, source.bytesPerLine(), source.format());
    const QImage scaled = square.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage rgb(size, size, QImage::Format_RGB888);
    // Transparent parts of the image end up white.
    rgb.fill(Qt::white);
    QPainter painter(&rgb);
    painter.drawImage(0, 0, scaled);
    painter.end();
    std::vector<float> input(size_t(size) * size * 3);
    for (int y = 0; y < size; ++y) {
        const uchar* line = rgb.constScanLine(y);
        for (int i = 0; i < size * 3; ++i)
            input[size_t(y) * size * 3 + size_t(i)] = (float(line[i]) - inputMean) / inputScale;
    }
    return input;
}

std::vector<ImageClassification> EfficientNetImageClassifier::classify(const QImage& image) const
{
    if (image.isNull())
        return {};
    const std::shared_ptr<const EfficientNetLite> net = network();
    if (!net)
        return {};
    const std::vector<float> logits = net->logits(preparedInput(image));
    letGoWhenIdle();
    // Taking off the largest logit makes the largest exponential 1, so none overflows, and leaves
    // the ratios unchanged. Logits 2 and 1 give 1 and 0.368, hence confidences 0.731 and 0.269.
    const float top = *std::max_element(logits.begin(), logits.end());
    std::vector<double> weights(logits.size());
    double total = 0;
    for (size_t i = 0; i < logits.size(); ++i)
        total += weights[i] = std::exp(double(logits[i] - top));
    std::vector<ImageClassification> classifications;
    classifications.reserve(logits.size());
    for (size_t i = 0; i < logits.size(); ++i)
        classifications.push_back({ classNames().at(qsizetype(i)), float(weights[i] / total) });
    // Stable, so classes of equal confidence stay in class order.
    std::stable_sort(classifications.begin(), classifications.end(),
        [](const ImageClassification& a, const ImageClassification& b) { return a.confidence > b.confidence; });
    return classifications;
}
