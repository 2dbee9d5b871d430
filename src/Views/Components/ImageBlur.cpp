/*
 * Blurs by sliding averages, so the cost per pixel hardly grows with the radius. gaussianBlur
 * derives three radii from sigma and runs a horizontal and a vertical pass for each. A pass reads
 * one image, writes the other and swaps them, so the latest result is in `image` whenever a pass
 * ends.
 */
#include "ImageBlur.h"

#include <QImage>
#include <cmath>
#include <vector>

namespace {

// Box radii whose three passes approximate a Gaussian of standard deviation sigma.
std::vector<int> boxRadii(double sigma)
{
    const int passes = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = int(std::floor(ideal));
    // A box is 2 * radius + 1 wide and so odd; an even width steps down to the odd one below.
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    // m is how many passes take the narrower box. For sigma 2, ideal is about 4.12, lower 3 and
    // upper 5; m is -24 / -16 = 1.5, rounded to 2, so the radii are 1, 1 and 2.
    const double m = std::round((12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes)
        / (-4.0 * lower - 4.0));
    std::vector<int> radii;
    for (int i = 0; i < passes; ++i)
        radii.push_back(((i < m ? lower : upper) - 1) / 2);
    return radii;
}

// One box pass over `count` pixels spaced `stride` apart, from `source` into `target`.
void boxLine(const QRgb* source, QRgb* target, int count, int stride, int radius)
{
    const int width = 2 * radius + 1;
    int sums[4] = { 0, 0, 0, 0 };
    auto add = [&](int index, int sign) {
        if (index < 0 || index >= count)
            return;
        const QRgb pixel = source[index * stride];
        sums[0] += sign * qAlpha(pixel);
        sums[1] += sign * qRed(pixel);
        sums[2] += sign * qGreen(pixel);
        sums[3] += sign * qBlue(pixel);
    };
    // Primes the window with all but its last pixel, which the main loop adds before it writes.
    // Positions outside the line add nothing, yet the division stays by the full width, which
    // fades the edges.
    for (int i = -radius; i < radius; ++i)
        add(i, 1);
    for (int i = 0; i < count; ++i) {
        add(i + radius, 1);
        target[i * stride] = qRgba(sums[1] / width, sums[2] / width, sums[3] / width, sums[0] / width);
        // This reads the source behind the write position, so source and target must be separate
        // buffers.
        add(i - radius, -1);
    }
}

void boxPass(QImage& image, QImage& scratch, int radius, bool horizontal)
{
    const int lines = horizontal ? image.height() : image.width();
    const int count = horizontal ? image.width() : image.height();
    // One step down a column is a whole row, counted in pixels rather than bytes.
    const int stride = horizontal ? 1 : int(image.bytesPerLine() / sizeof(QRgb));
    for (int line = 0; line < lines; ++line) {
        const QRgb* source = horizontal ? reinterpret_cast<const QRgb*>(image.constScanLine(line))
                                        : reinterpret_cast<const QRgb*>(image.constBits()) + line;
        QRgb* target = horizontal ? reinterpret_cast<QRgb*>(scratch.scanLine(line))
                                  : reinterpret_cast<QRgb*>(scratch.bits()) + line;
        boxLine(source, target, count, stride, radius);
    }
    std::swap(image, scratch);
}

} // namespace

namespace ImageBlur {

void gaussianBlur(QImage& image, double sigma)
{
    if (sigma <= 0 || image.isNull())
        return;
    // The passes read pixels as QRgb, which needs a 32-bit format.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage scratch(image.size(), image.format());
    for (int radius : boxRadii(sigma)) {
        boxPass(image, scratch, radius, true);
        boxPass(image, scratch, radius, false);
    }
}

} // namespace ImageBlur
