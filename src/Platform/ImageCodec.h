#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

// Decoding, scaling and encoding of images with Qt. An image has one pixel per point. Every
// function here is safe on any thread.
namespace ImageCodec {

// Images with more pixels than this (8192 × 8192) are refused before they are decoded: the
// clipboard or a file may hand us anything, and one such image already takes 256 MB in memory.
inline constexpr qint64 maxPixelCount = qint64(8192) * 8192;

// Nothing when the bytes do not decode, the image has no pixels or is larger than the limit;
// then `whyNot`, when given, says which, without any of the image's content.
std::optional<QImage> decode(const QByteArray& bytes, QString* whyNot = nullptr);
// A file is read only when it is a regular one (RegularFile): never a pipe or a device.
std::optional<QImage> decodeFile(const QString& path, QString* whyNot = nullptr);
// Whether the header reads as an image within the limit: a cheap look before a decode elsewhere.
bool announcesImage(const QByteArray& bytes);
bool announcesImageFile(const QString& path);
// Whether the bytes are a PNG from its signature to its end chunk whose header announces an image
// within the limit: whole enough to hand to another program as they are, without a decode.
bool isWholePng(const QByteArray& bytes);
// The MIME types of the list that decode() can read, in the list's order.
QStringList decodableMimeTypes(const QStringList& mimeTypes);

// A copy no larger than maxDimension on its longer side, drawn with smooth interpolation; the
// image itself when it already fits or when no smaller copy can be made (a side would round to 0).
QImage scaledToFit(const QImage& image, double maxDimension);
// PNG bytes without metadata, so equal pixels give equal bytes; nothing when encoding fails.
std::optional<QByteArray> pngData(const QImage& image);
// JPEG bytes of the image drawn over opaque white; compressionFactor 0…1 (1 = best quality).
std::optional<QByteArray> jpegDataOnWhite(const QImage& image, double compressionFactor);

} // namespace ImageCodec
