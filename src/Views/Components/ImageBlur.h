#pragma once

class QImage;

namespace ImageBlur {

// Blurs a premultiplied ARGB image in place, close to a Gaussian of the given standard
// deviation (three box passes each way); pixels beyond the edges count as transparent.
void gaussianBlur(QImage& image, double sigma);

} // namespace ImageBlur
