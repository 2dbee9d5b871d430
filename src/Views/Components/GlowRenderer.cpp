#include "GlowRenderer.h"

#include "GlassStyle.h"
#include "ImageBlur.h"

#include <QConicalGradient>
#include <QPainter>

namespace GlowRenderer {

QImage renderFrame(QSizeF fieldSize, qreal cornerRadius, double phaseDegrees, bool dark, qreal scale)
{
    const QSizeF logical = fieldSize + QSizeF(2 * outset, 2 * outset);
    QImage image((logical * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        const QRectF glow = QRectF(QPointF(outset, outset), fieldSize).adjusted(-inset, -inset, inset, inset);
        // Qt's conical gradient runs counter-clockwise from its start angle; the stops are laid
        // in reverse from the negated phase so the colours run clockwise from the phase.
        QConicalGradient gradient(glow.center(), -phaseDegrees);
        const auto colors = GlassStyle::glowColors(dark);
        for (int i = 0; i < int(colors.size()); ++i)
            gradient.setColorAt(1.0 - double(i) / (colors.size() - 1), colors[i]);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(glow, cornerRadius, cornerRadius);
    }
    ImageBlur::gaussianBlur(image, blurSigma * scale);
    return image;
}

} // namespace GlowRenderer
