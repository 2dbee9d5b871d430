/*
 * Paints a blurred shadow around a widget, then the widget itself. draw() keeps two caches: a
 * small shadow tile, keyed by the size of the card it was rendered for, and a clip path, keyed by
 * the card's rectangle. The tile comes from shadowOf() for a reduced card, and drawShadow()
 * stretches its middle lines to the real size. releaseShadow() empties both caches, and the next
 * draw() fills them again.
 */
#include "GlassShadowEffect.h"

#include "GlassStyle.h"
#include "ImageBlur.h"

#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cmath>

namespace {

constexpr double shadowSigma = GlassStyle::cardShadowRadius / 2;
// Three sigmas, 3 * 8 = 24 pixels, is where the shadow is cut off.
constexpr int shadowMargin = int(3 * shadowSigma);

// The side of the smallest card whose middle row and column lie beyond the blur's reach (less than
// the margin) of its rounded corners.
int settledCardSide(qreal cornerRadius)
{
    // The odd side leaves one middle line between two equal halves: a radius of 12 gives 2 * (12 +
    // 24) + 1 = 73.
    return 2 * (int(std::ceil(cornerRadius)) + shadowMargin) + 1;
}

QSize tileCardSize(QSize cardSize, qreal cornerRadius)
{
    const int settled = settledCardSide(cornerRadius);
    // Each axis is capped separately, so a long, low card keeps its true height and shrinks in
    // width alone.
    return { std::min(cardSize.width(), settled), std::min(cardSize.height(), settled) };
}

// One axis of the nine-patch: the tile's first half is drawn as is, its middle line stretched over
// the extra length, and the rest as is at the far end.
struct Span {
    int source, target, sourceLength, targetLength;
};

std::array<Span, 3> spans(int tileLength, int targetLength)
{
    // For a tile of 121 and a target of 348, head and tail are 60 each and the middle line covers
    // 228. When both lengths are equal the middle stays 1 wide, and the tile is copied
    // unstretched.
    const int head = tileLength / 2;
    const int tail = tileLength - head - 1;
    return { { { 0, 0, head, head },
               { head, head, 1, targetLength - head - tail },
               { head + 1, targetLength - tail, tail, tail } } };
}

} // namespace

GlassShadowEffect::GlassShadowEffect(qreal cornerRadius, QObject* parent)
    : QGraphicsEffect(parent)
    , m_cornerRadius(cornerRadius)
{
}

QRectF GlassShadowEffect::boundingRectFor(const QRectF& rect) const
{
    // Qt repaints and clips by this rectangle, so without the margin the shadow would be cut off
    // at the card's edge.
    return rect.adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin);
}

void GlassShadowEffect::releaseShadow()
{
    m_tile = QImage();
    // An invalid size matches no real card, which makes the next draw() render the tile again.
    m_tileCardSize = QSize();
    m_around = QPainterPath();
    m_aroundCard = QRectF();
}

int GlassShadowEffect::margin()
{
    return shadowMargin;
}

QImage GlassShadowEffect::shadowOf(QSize cardSize, qreal cornerRadius)
{
    QImage shadow(cardSize + QSize(2 * shadowMargin, 2 * shadowMargin), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        // The painter's scope ends before the blur, so painting is finished when the pixels are
        // reworked.
        QPainter painter(&shadow);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color(Qt::black);
        color.setAlphaF(GlassStyle::cardShadowOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(QPointF(shadowMargin, shadowMargin), QSizeF(cardSize)), cornerRadius, cornerRadius);
    }
    ImageBlur::gaussianBlur(shadow, shadowSigma);
    return shadow;
}

QImage GlassShadowEffect::shadowTile(QSize cardSize, qreal cornerRadius)
{
    return shadowOf(tileCardSize(cardSize, cornerRadius), cornerRadius);
}

void GlassShadowEffect::drawShadow(QPainter& painter, const QRectF& card, const QImage& tile)
{
    const QPointF origin = card.topLeft() - QPointF(shadowMargin, shadowMargin);
    const QSize target = card.size().toSize() + QSize(2 * shadowMargin, 2 * shadowMargin);
    const auto columns = spans(tile.width(), target.width());
    const auto rows = spans(tile.height(), target.height());
    painter.save();
    // The middle lines are stretched by repeating them, exactly.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (row == 1 && column == 1)
                continue;
            const Span& x = columns[size_t(column)];
            const Span& y = rows[size_t(row)];
            if (x.targetLength <= 0 || y.targetLength <= 0)
                continue;
            painter.drawImage(QRectF(origin + QPointF(x.target, y.target), QSizeF(x.targetLength, y.targetLength)), tile,
                              QRectF(x.source, y.source, x.sourceLength, y.sourceLength));
        }
    }
    painter.restore();
}

void GlassShadowEffect::draw(QPainter* painter)
{
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    if (!source.isEmpty()) {
        const QSize cardSize = source.size().toSize();
        const QSize tileCard = tileCardSize(cardSize, m_cornerRadius);
        // The key is the reduced size, so resizing a card from 300x200 to 400x250 at radius 12
        // keeps the same 73x73 tile.
        if (tileCard != m_tileCardSize) {
            m_tile = shadowTile(cardSize, m_cornerRadius);
            m_tileCardSize = tileCard;
        }
        // The card is translucent: its shadow must not darken it from below.
        if (source != m_aroundCard) {
            QPainterPath outside;
            outside.addRect(boundingRectFor(source));
            QPainterPath card;
            card.addRoundedRect(source, m_cornerRadius, m_cornerRadius);
            m_around = outside.subtracted(card);
            m_aroundCard = source;
        }
        painter->save();
        painter->setClipPath(m_around, Qt::IntersectClip);
        drawShadow(*painter, source, m_tile);
        // The clip has to be gone before drawSource(), as it excludes the card's own area.
        painter->restore();
    }
    drawSource(painter);
}
