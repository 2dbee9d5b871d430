#pragma once

#include "Platform/ImageCodec.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

// The image cache's own files, read only as such: a history record names its image's file, and a
// record is not trusted to name one of ours. A file is the cache's when it lies directly in the
// cache folder (links in the folder's path resolved) and is a regular file, not a link, of at most
// `maxBytes`. Anything else counts as a missing file, with one log line for each path that exists.
// Nothing here opens a pipe or a device. Safe on any thread.
namespace ImageCacheFile {

// More than the largest PNG written to the cache: 4 bytes a pixel at the pixel limit, and PNG's
// framing.
inline constexpr qint64 maxBytes = ImageCodec::maxPixelCount * 5;

// Whether the path lies directly in the cache folder, whatever it names.
bool isInCache(const QString& path);
// Whether the path names a file of the cache, from its metadata alone: nothing is opened or read.
bool isUsable(const QString& path);
// The bytes of a file of the cache.
std::optional<QByteArray> read(const QString& path);
// The image of a file of the cache (ImageCodec::decode of its bytes).
std::optional<QImage> decode(const QString& path);

} // namespace ImageCacheFile
