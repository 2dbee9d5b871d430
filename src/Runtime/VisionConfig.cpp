/*
 * Turns a model folder's JSON settings into a VisionConfig, throwing where they describe a tower
 * that cannot be built. The shape comes from config.json and is checked as a whole before the
 * preprocessor file is opened. That second file is optional and overrides only the normalisation
 * values and pixel bounds. VisionImage and VisionTower later divide by these numbers and size
 * buffers from them without checking again, so they rely on the checks made here.
 */
#include "VisionConfig.h"

#include "JsonFile.h"
#include "ModelLoadError.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace {

const QString configFile = QStringLiteral("config.json");
const QString preprocessorFile = QStringLiteral("preprocessor_config.json");

// A missing key, a value that is no array and an empty array all give the fallback. An element
// that is no number reads as 0, which read() later refuses for "image_std" but accepts for
// "image_mean".
std::array<float, 3> triple(const QJsonObject& object, const QString& key, std::array<float, 3> fallback)
{
    const QJsonArray values = object.value(key).toArray();
    if (values.isEmpty())
        return fallback;
    if (values.size() != 3)
        throw ModelLoadError::damagedFile(preprocessorFile, QStringLiteral("\"%1\" needs three values").arg(key));
    return { float(values.at(0).toDouble()), float(values.at(1).toDouble()), float(values.at(2).toDouble()) };
}

// How many pixels an image is scaled to hold at least or at most: a whole number up to a model's
// largest size, so a scaled image stays small enough to allocate.
qint64 pixelCount(const QJsonObject& size, const QString& key, qint64 fallback)
{
    const double count = JsonFile::number(size, key, double(fallback), preprocessorFile);
    // The range test is negated so that NaN fails it too. It runs before the cast to an integer,
    // and the floor comparison turns away fractions such as 65536.5.
    if (!(count >= 1 && count <= JsonFile::maxSize) || count != std::floor(count))
        throw ModelLoadError::damagedFile(preprocessorFile, QStringLiteral("\"%1\" is no pixel count up to %2").arg(key).arg(JsonFile::maxSize));
    return qint64(count);
}

// The sizes the tower makes of the configured ones stay within a model's sizes.
bool derivedSizesFit(const VisionConfig& c)
{
    // Widening the first factor makes the whole product 64-bit. With 3 channels, 2 frames and
    // patches of 16, a patch holds 3 · 2 · 16 · 16 = 1536 values.
    const qint64 patchValues = qint64(c.inChannels) * c.temporalPatchSize * c.patchSize * c.patchSize;
    const qint64 tokenSide = qint64(c.patchSize) * c.spatialMergeSize;
    const qint64 mergedWidth = qint64(c.hiddenSize) * c.spatialMergeSize * c.spatialMergeSize;
    return patchValues <= JsonFile::maxSize && tokenSide <= JsonFile::maxSize && mergedWidth <= JsonFile::maxSize;
}

} // namespace

// Gives the nearest whole root, so 2304 gives 48. A count that is no square still gives a side
// (2300 also gives 48), which is why read() multiplies it back and compares.
int VisionConfig::gridSide() const { return int(std::lround(std::sqrt(double(positionEmbeddings)))); }

VisionConfig VisionConfig::read(const QString& directory)
{
    const QJsonObject root = JsonFile::readObject(directory, configFile);
    const QJsonObject vision = JsonFile::object(root, QStringLiteral("vision_config"), configFile);
    const auto size = [&](const char* key, int fallback) { return JsonFile::size(vision, QLatin1String(key), fallback, configFile); };
    VisionConfig config;
    config.depth = JsonFile::size(vision, QStringLiteral("depth"), configFile);
    config.hiddenSize = JsonFile::size(vision, QStringLiteral("hidden_size"), configFile);
    config.heads = JsonFile::size(vision, QStringLiteral("num_heads"), configFile);
    // The fallback is computed from hiddenSize, so hidden_size has to be read first: 1024 gives
    // 4096.
    config.intermediateSize = size("intermediate_size", 4 * config.hiddenSize);
    config.outHiddenSize = JsonFile::size(vision, QStringLiteral("out_hidden_size"), configFile);
    config.patchSize = size("patch_size", 16);
    config.temporalPatchSize = size("temporal_patch_size", 2);
    config.spatialMergeSize = size("spatial_merge_size", 2);
    config.inChannels = size("in_channels", 3);
    config.positionEmbeddings = size("num_position_embeddings", 2304);
    // The token ids are looked up at the root of config.json, not inside its vision block.
    config.imageTokenId = JsonFile::integer(root, QStringLiteral("image_token_id"), configFile);
    config.visionStartTokenId = JsonFile::integer(root, QStringLiteral("vision_start_token_id"), configFile);
    config.visionEndTokenId = JsonFile::integer(root, QStringLiteral("vision_end_token_id"), configFile);
    // A missing key or an empty list passes, as both read as an empty array.
    if (!vision.value(QStringLiteral("deepstack_visual_indexes")).toArray().isEmpty())
        throw ModelLoadError::damagedFile(configFile, QStringLiteral("vision towers with deep-stack features are not supported"));
    const int side = config.gridSide();
    // The order matters: heads > 0 must hold before the remainder and headDim() divide by it. A
    // head's dimensions must split into quarters for the rotary angles, so 1024 / 16 = 64 passes
    // and 1000 / 20 = 50 does not. Three channels are required because VisionImage stores RGB and
    // VisionTower::patches() copies three values per pixel.
    const bool valid = config.depth > 0 && config.hiddenSize > 0 && config.heads > 0 && config.hiddenSize % config.heads == 0
        && config.headDim() % 4 == 0 && config.intermediateSize > 0 && config.outHiddenSize > 0 && config.patchSize > 0
        && config.temporalPatchSize > 0 && config.spatialMergeSize > 0 && config.inChannels == 3 && side > 0
        && side * side == config.positionEmbeddings && derivedSizesFit(config);
    if (!valid)
        throw ModelLoadError::damagedFile(configFile, QStringLiteral("its vision configuration describes no valid vision tower"));

    if (JsonFile::exists(directory, preprocessorFile)) {
        const QJsonObject preprocessor = JsonFile::readObject(directory, preprocessorFile);
        config.imageMean = triple(preprocessor, QStringLiteral("image_mean"), config.imageMean);
        config.imageStd = triple(preprocessor, QStringLiteral("image_std"), config.imageStd);
        config.rescaleFactor = float(JsonFile::number(preprocessor, QStringLiteral("rescale_factor"), config.rescaleFactor, preprocessorFile));
        const QJsonObject size = preprocessor.value(QStringLiteral("size")).toObject();
        config.minPixels = pixelCount(size, QStringLiteral("shortest_edge"), config.minPixels);
        config.maxPixels = pixelCount(size, QStringLiteral("longest_edge"), config.maxPixels);
        // VisionImage::load divides by these values; the negated test refuses zero, negative
        // numbers and NaN.
        for (float value : config.imageStd) {
            if (!(value > 0))
                throw ModelLoadError::damagedFile(preprocessorFile, QStringLiteral("\"image_std\" must be positive"));
        }
    }
    return config;
}
