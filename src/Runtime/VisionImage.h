#pragma once

#include "VisionConfig.h"

#include <QSize>
#include <QUrl>

#include <optional>
#include <vector>

// One image prepared for the vision tower: resized so that both sides are whole image tokens,
// normalised as the model's preprocessor says, RGB values row by row.
struct VisionImage {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;

    // Reads an image file (decoded with Qt), resized to `resize` when given, then to the nearest
    // size the model takes. Throws std::runtime_error with a message for the user when the file
    // is missing, does not decode, or has more pixels than Quorvel takes from the clipboard.
    static VisionImage load(const QUrl& file, const std::optional<QSize>& resize, const VisionConfig& config);
    // The size the model takes for an image of `size`: both sides multiples of `factor`, the
    // pixel count within the model's bounds.
    static QSize modelSize(QSize size, int factor, qint64 minPixels, qint64 maxPixels);

    int tokens(const VisionConfig& config) const { return (width / config.tokenSide()) * (height / config.tokenSide()); }
};
