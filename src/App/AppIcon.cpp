/*
 * Draws the icon as a white ring with a slanted handle on a rounded blue card. All measures are
 * fractions of the requested size, and icon() collects one pixmap for each listed size.
 */
#include "AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap drawn(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    const qreal margin = size * 0.06;
    card.addRoundedRect(QRectF(margin, margin, size - 2 * margin, size - 2 * margin), size * 0.22, size * 0.22);
    painter.fillPath(card, QColor(0x4B, 0x5C, 0xE0));
    QPen pen(Qt::white, size * 0.11, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF ring(size * 0.26, size * 0.24, size * 0.46, size * 0.46);
    painter.drawEllipse(ring);
    painter.drawLine(QPointF(size * 0.58, size * 0.58), QPointF(size * 0.76, size * 0.78));
    return pixmap;
}

} // namespace

QIcon AppIcon::icon()
{
    QIcon icon;
    // Each size is drawn afresh instead of scaled, so edges are antialiased for their own pixel
    // grid.
    for (int size : { 16, 22, 24, 32, 48, 64, 128 })
        icon.addPixmap(drawn(size));
    return icon;
}
