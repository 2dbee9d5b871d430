/*
 * Bytes or files become images within the pixel limit, and images become scaled copies, PNG or
 * JPEG. Full decoding and the header check both choose their device through selfContained(), so an
 * SVG reaches Qt only in rewritten form. The decoding functions return nothing on refusal, with
 * the reason in `whyNot` if the caller passed one. The only shared state is Qt's process-wide
 * allocation limit, raised before the first decode.
 */
#include "ImageCodec.h"

#include "RegularFile.h"
#include "SelfContainedSvg.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <cmath>

namespace ImageCodec {

namespace {

// Qt refuses decodes above its own allocation limit (128 MB by default), which would cut our
// pixel limit in half for colour images; allow the limit at 8 bytes a pixel (16-bit PNG).
void raiseAllocationLimitOnce()
{
    // A function-local static is initialised once even when several threads arrive together. The
    // limit is in megabytes: 8192 × 8192 × 8 bytes make 512.
    static const bool raised = [] {
        QImageReader::setAllocationLimit(int(maxPixelCount * 8 / (1024 * 1024)));
        return true;
    }();
    Q_UNUSED(raised);
}

bool withinLimit(const QSize& size)
{
    // Widened before multiplying, since 65536 × 65536 does not fit an int. Exactly 8192 × 8192
    // still passes.
    return qint64(size.width()) * size.height() <= maxPixelCount;
}

// Returning nullopt lets a caller record the reason and refuse in one statement; `whyNot` may be
// null.
std::nullopt_t refuse(QString* whyNot, const QString& reason)
{
    if (whyNot)
        *whyNot = reason;
    return std::nullopt;
}

QString tooLarge(const QSize& size)
{
    return QStringLiteral("it has %1 \u00D7 %2 pixels, more than the limit of %3 pixels (8192 \u00D7 8192)")
        .arg(size.width())
        .arg(size.height())
        .arg(maxPixelCount);
}

// The device to decode from: an SVG is read from a copy that refers to nothing outside itself
// (SelfContainedSvg); a compressed, malformed or very large one is not read. Null then, with `whyNot`.
QIODevice* selfContained(QIODevice* device, QBuffer& copy, QString* whyNot = nullptr)
{
    // Finding the format only peeks at the device, so a reader still starts at the first byte. The
    // prefix test covers "svgz" as well as "svg".
    const QByteArray format = QImageReader::imageFormat(device);
    if (!format.startsWith("svg"))
        return device;
    // One byte more than the limit is enough to tell a document that is too large from one of
    // exactly maxBytes, without loading the rest.
    const QByteArray svg = format == "svg" ? device->read(SelfContainedSvg::maxBytes + 1) : QByteArray();
    const auto rewritten = svg.size() <= SelfContainedSvg::maxBytes ? SelfContainedSvg::rewritten(svg) : std::nullopt;
    if (!rewritten) {
        if (whyNot)
            *whyNot = QStringLiteral("it is an SVG document that is compressed, malformed or larger than %1 MB")
                          .arg(SelfContainedSvg::maxBytes / (1024 * 1024));
        return nullptr;
    }
    copy.setData(*rewritten);
    copy.open(QIODevice::ReadOnly);
    // The result points at the caller's buffer, which must outlive any reader using it. For other
    // formats the original device is returned and the buffer stays unused.
    return &copy;
}

std::optional<QImage> read(QIODevice* original, QString* whyNot)
{
    raiseAllocationLimitOnce();
    QBuffer copy;
    QIODevice* device = selfContained(original, copy, whyNot);
    if (!device)
        return std::nullopt;
    QImageReader reader(device);
    reader.setAutoTransform(true); // photos carry their orientation in EXIF
    // The size comes from the header, before pixel memory is taken. It may ignore the EXIF
    // rotation, but a quarter turn leaves the pixel count the same.
    const QSize announced = reader.size();
    if (announced.isValid() && !withinLimit(announced))
        return refuse(whyNot, tooLarge(announced));
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return refuse(whyNot, QStringLiteral("it does not decode as an image (%1)").arg(reader.errorString()));
    // Some formats announce no size, so the decoded image is measured too.
    if (!withinLimit(image.size()))
        return refuse(whyNot, tooLarge(image.size()));
    image.setDevicePixelRatio(1.0);
    return image;
}

bool announces(QIODevice* original)
{
    QBuffer copy;
    QIODevice* device = selfContained(original, copy);
    if (!device)
        return false;
    QImageReader reader(device);
    const QSize announced = reader.size();
    // An unknown size counts as acceptable here; read() measures such an image once it is decoded.
    return reader.canRead() && (!announced.isValid() || withinLimit(announced));
}

std::optional<QByteArray> encode(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

// The image must be in a 32-bit format with alpha in the QRgb layout, as the rows are read
// directly. The scan ends at the first pixel that is not fully opaque.
bool isOpaque(const QImage& argb32)
{
    for (int y = 0; y < argb32.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb32.constScanLine(y));
        for (int x = 0; x < argb32.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                return false;
        }
    }
    return true;
}

int roundedSide(double side)
{
    return int(std::lround(side));
}

} // namespace

std::optional<QImage> decode(const QByteArray& bytes, QString* whyNot)
{
    if (bytes.isEmpty())
        return refuse(whyNot, QStringLiteral("it has no data"));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return read(&buffer, whyNot);
}

std::optional<QImage> decodeFile(const QString& path, QString* whyNot)
{
    QString why;
    const std::unique_ptr<QFile> file = RegularFile::open(path, RegularFile::Links::follow, &why);
    if (!file)
        return refuse(whyNot, QStringLiteral("its file cannot be read (%1)").arg(why));
    // Checked apart from decoding, so that the reason names the empty file and not a decoding
    // error.
    if (file->size() == 0)
        return refuse(whyNot, QStringLiteral("its file is empty"));
    return read(file.get(), whyNot);
}

bool announcesImage(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    return !bytes.isEmpty() && buffer.open(QIODevice::ReadOnly) && announces(&buffer);
}

bool announcesImageFile(const QString& path)
{
    const std::unique_ptr<QFile> file = RegularFile::open(path, RegularFile::Links::follow);
    return file && file->size() > 0 && announces(file.get());
}

bool isWholePng(const QByteArray& bytes)
{
    // The lengths are spelled out because the end chunk begins with zero bytes: without a length,
    // the array would stop there and be empty, and every input would end with it.
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // An empty IEND chunk: length, type and its fixed CRC.
    static const QByteArray end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    // More than 20 bytes means the signature and the end chunk cannot overlap. The plain byte
    // comparisons come first, so the header is parsed only for likely candidates.
    return bytes.size() > signature.size() + end.size() && bytes.startsWith(signature) && bytes.endsWith(end)
        && announcesImage(bytes);
}

QStringList decodableMimeTypes(const QStringList& mimeTypes)
{
    const QList<QByteArray> supported = QImageReader::supportedMimeTypes();
    QStringList result;
    for (const QString& mime : mimeTypes) {
        // A type listed twice is kept once, at its first place.
        if (supported.contains(mime.toLatin1()) && !result.contains(mime))
            result << mime;
    }
    return result;
}

QImage scaledToFit(const QImage& image, double maxDimension)
{
    const double width = image.width();
    const double height = image.height();
    if (width <= 0 || height <= 0)
        return image;
    // The longer side decides: 4000 × 3000 with a maximum of 1000 gives 0.25, so 1000 × 750. A
    // scale of 1 or more would enlarge or merely copy.
    const double scale = maxDimension / std::max(width, height);
    if (scale >= 1)
        return image;
    const int scaledWidth = roundedSide(width * scale);
    const int scaledHeight = roundedSide(height * scale);
    // A 10000 × 3 image with a maximum of 1000 would be 0.3 pixels high, which rounds to 0, so the
    // original is returned. A maximum of zero or less ends here as well.
    if (scaledWidth <= 0 || scaledHeight <= 0)
        return image;
    QImage scaled(scaledWidth, scaledHeight, QImage::Format_ARGB32_Premultiplied);
    if (scaled.isNull())
        return image;
    // A new QImage holds uninitialised pixels, which would show through wherever the source is
    // transparent.
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, scaledWidth, scaledHeight), image);
    // The painter has to finish before the image it draws on is handed out.
    painter.end();
    return scaled;
}

std::optional<QByteArray> pngData(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    // Every source is brought to one of two 32-bit layouts, so that premultiplied, indexed or
    // other formats reach the encoder alike.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QImage converted = image.convertToFormat(format);
    // An opaque image is written without alpha: a third faster, and the same pixels give the
    // same bytes whether or not their format had an alpha channel. Its ARGB32 pixels read as
    // RGB32 as they are.
    const QImage::Format written = format == QImage::Format_ARGB32 && isOpaque(converted) ? QImage::Format_RGB32 : format;
    // An image over the same pixels, not a copy (a large one is hundreds of MB), drops text keys,
    // resolution and colour-space tags.
    const QImage bare(converted.constBits(), converted.width(), converted.height(), converted.bytesPerLine(), written);
    // `bare` borrows the pixels of `converted`, which must therefore live until encoding is done.
    // A quality of -1 leaves the setting to Qt.
    return encode(bare, "png", -1);
}

std::optional<QByteArray> jpegDataOnWhite(const QImage& image, double compressionFactor)
{
    const int width = image.width();
    const int height = image.height();
    if (width < 1 || height < 1)
        return std::nullopt;
    // JPEG has no alpha channel, so the image is blended onto a white canvas: fully transparent
    // pixels come out white, and half-transparent ones lighter.
    QImage canvas(width, height, QImage::Format_RGB32);
    if (canvas.isNull())
        return std::nullopt;
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, width, height), image);
    painter.end();
    // Qt takes quality from 0 to 100: 0.85 becomes 85, while 1.7 is clamped to 100 and -0.2 to 0.
    const int quality = int(std::lround(std::clamp(compressionFactor, 0.0, 1.0) * 100));
    return encode(canvas, "jpeg", quality);
}

} // namespace ImageCodec
