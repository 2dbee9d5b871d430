/*
 * Decodes an image file and turns it into the packed float RGB values the vision tower reads. The
 * picture is first brought to the caller's size, if one is given, then to the size modelSize()
 * derives from that, and last normalised channel by channel. Both sides end as multiples of the
 * token side, which the tower's patch and window arithmetic depends on.
 */
#include "VisionImage.h"

#include "Platform/ImageCodec.h"

#include <QImage>
#include <QImageReader>

#include <cmath>
#include <stdexcept>

QSize VisionImage::modelSize(QSize size, int factor, qint64 minPixels, qint64 maxPixels)
{
    const double height = size.height();
    const double width = size.width();
    // A side never drops below one factor: 10 pixels at factor 32 round to 0 and are raised to 32.
    const auto multiple = [&](double value, double (*round)(double)) { return std::max(factor, int(round(value / factor)) * factor); };
    int h = multiple(height, std::round);
    int w = multiple(width, std::round);
    // Both corrections start again from the original sides, to keep the proportions close.
    // Shrinking rounds down and growing rounds up, so that the rounding does not cross the bound
    // again. With factor 32 and a minimum of 65536, 200 × 100 first becomes 192 × 96, then grows
    // by about 1.81 to 384 × 192.
    if (qint64(h) * w > maxPixels) {
        const double beta = std::sqrt(height * width / double(maxPixels));
        h = multiple(height / beta, std::floor);
        w = multiple(width / beta, std::floor);
    } else if (qint64(h) * w < minPixels) {
        const double beta = std::sqrt(double(minPixels) / (height * width));
        h = multiple(height * beta, std::ceil);
        w = multiple(width * beta, std::ceil);
    }
    return { w, h };
}

VisionImage VisionImage::load(const QUrl& file, const std::optional<QSize>& resize, const VisionConfig& config)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    QImageReader reader(path);
    if (!reader.canRead())
        throw std::runtime_error(QStringLiteral("The image \"%1\" cannot be read.").arg(path).toStdString());
    // Asked before decoding, so an oversized picture is refused before its pixels are allocated.
    // The size is invalid when the format cannot tell it in advance.
    const QSize original = reader.size();
    if (original.isValid() && qint64(original.width()) * original.height() > ImageCodec::maxPixelCount)
        throw std::runtime_error(QStringLiteral("The image \"%1\" is too large (%2 × %3 pixels).")
                                     .arg(path)
                                     .arg(original.width())
                                     .arg(original.height())
                                     .toStdString());
    // canRead() does not decode the whole picture, so a file that passed it can still fail here.
    QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(QStringLiteral("The image \"%1\" cannot be read.").arg(path).toStdString());
    image = image.convertToFormat(QImage::Format_RGB888);
    if (resize && resize->isValid() && image.size() != *resize)
        image = image.scaled(*resize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QSize size = modelSize(image.size(), config.tokenSide(), config.minPixels, config.maxPixels);
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    VisionImage prepared;
    prepared.width = image.width();
    prepared.height = image.height();
    prepared.pixels.resize(size_t(prepared.width) * size_t(prepared.height) * 3);
    float* out = prepared.pixels.data();
    for (int y = 0; y < image.height(); ++y) {
        // QImage may pad its rows, so each is fetched by itself, while the output is packed
        // without gaps.
        const uchar* line = image.constScanLine(y);
        // x counts bytes, not pixels, so x % 3 is the channel. With the default settings byte 0
        // becomes -1 and byte 255 becomes 1.
        for (int x = 0; x < image.width() * 3; ++x)
            *out++ = (float(line[x]) * config.rescaleFactor - config.imageMean[size_t(x % 3)]) / config.imageStd[size_t(x % 3)];
    }
    return prepared;
}
