#include "GlassShadowEffect.h"

#include "GlassStyle.h"
#include "ImageBlur.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double shadowSigma = GlassStyle::cardShadowRadius / 2;
constexpr int shadowMargin = int(3 * shadowSigma);

} // namespace

GlassShadowEffect::GlassShadowEffect(qreal cornerRadius, QObject* parent)
    : QGraphicsEffect(parent)
    , m_cornerRadius(cornerRadius)
{
}

QRectF GlassShadowEffect::boundingRectFor(const QRectF& rect) const
{
    return rect.adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin);
}

void GlassShadowEffect::releaseShadow()
{
    m_shadow = QImage();
    m_shadowSize = QSize();
}

const QImage& GlassShadowEffect::shadowFor(QSize size)
{
    if (size == m_shadowSize)
        return m_shadow;
    m_shadowSize = size;
    m_shadow = QImage(size + QSize(2 * shadowMargin, 2 * shadowMargin), QImage::Format_ARGB32_Premultiplied);
    m_shadow.fill(Qt::transparent);
    {
        QPainter painter(&m_shadow);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color(Qt::black);
        color.setAlphaF(GlassStyle::cardShadowOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(QPointF(shadowMargin, shadowMargin), QSizeF(size)), m_cornerRadius, m_cornerRadius);
    }
    ImageBlur::gaussianBlur(m_shadow, shadowSigma);
    return m_shadow;
}

void GlassShadowEffect::draw(QPainter* painter)
{
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    if (!source.isEmpty()) {
        // The card is translucent: its shadow must not darken it from below.
        QPainterPath outside;
        outside.addRect(boundingRectFor(source));
        QPainterPath card;
        card.addRoundedRect(source, m_cornerRadius, m_cornerRadius);
        painter->save();
        painter->setClipPath(outside.subtracted(card), Qt::IntersectClip);
        painter->drawImage(source.topLeft() - QPointF(shadowMargin, shadowMargin), shadowFor(source.size().toSize()));
        painter->restore();
    }
    drawSource(painter);
}
