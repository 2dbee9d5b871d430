/*
 * Paints a card from a cached pixmap and leaves the shadow to a graphics effect. paintEvent asks
 * body for the pixmap, and body calls paint only when the cache has none for the same size,
 * radius, darkness and pixel ratio. Hiding the card releases the effect's shadow.
 */
#include "LiquidGlassCard.h"

#include "GlassShadowEffect.h"
#include "GlassStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

LiquidGlassCard::LiquidGlassCard(qreal cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
    , m_shadow(new GlassShadowEffect(cornerRadius, this))
{
    // The widget takes ownership of the effect; m_shadow is kept only so that hideEvent can reach
    // it.
    setGraphicsEffect(m_shadow);
}

void LiquidGlassCard::hideEvent(QHideEvent* event)
{
    // The shadow is as large as the card; a hidden card need not keep it.
    m_shadow->releaseShadow();
    QWidget::hideEvent(event);
}

void LiquidGlassCard::paint(QPainter& painter, const QRectF& rect, qreal cornerRadius, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    const QColor material = GlassStyle::cardMaterialColor(dark);
    QColor tint = material;
    tint.setAlphaF(material.alphaF() * GlassStyle::cardTintOpacity);
    painter.fillPath(shape, material);
    painter.fillPath(shape, tint);
    // The outline sits inside the shape so the clip never halves it.
    QPen border(GlassStyle::cardBorderColor(dark), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    border.setMiterLimit(10);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // A pen of width 1 straddles its path, so insetting the path by 0.5 puts the stroke between 0
    // and 1 inside the edge; the radius shrinks by the same 0.5 to keep the corners concentric.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    painter.restore();
}

QPixmap LiquidGlassCard::body(QSize size, qreal cornerRadius, bool dark, qreal devicePixelRatio)
{
    // Whatever changes the drawing must be part of the key, or a stale body comes back.
    const QString key = QStringLiteral("quorvel.card/%1x%2/%3/%4/%5")
                            .arg(QString::number(size.width()), QString::number(size.height()), QString::number(cornerRadius),
                                QString::number(int(dark)), QString::number(devicePixelRatio));
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // Allocated in device pixels: 200 x 100 at a ratio of 1.5 gives 300 x 150, while the painter
    // still works in the card's own units.
    pixmap = QPixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is shared with the cache.
        QPainter painter(&pixmap);
        paint(painter, QRectF(QPointF(), size), cornerRadius, dark);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void LiquidGlassCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, body(size(), m_cornerRadius, GlassStyle::isDark(palette()), devicePixelRatioF()));
}
