#pragma once

#include <QGraphicsEffect>
#include <QImage>
#include <QPainterPath>

// The soft shadow under a glass card: black at 0.18, radius 16, no offset. Away from the corners
// the blurred shape is the same all along each edge, so a small nine-patch (the shadow of a card
// just large enough for its edges to settle) draws the shadow of a card of any size; the card
// itself is painted straight on top.
class GlassShadowEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit GlassShadowEffect(qreal cornerRadius, QObject* parent = nullptr);

    QRectF boundingRectFor(const QRectF& rect) const override;
    // Drops the rendered nine-patch until the card is drawn again.
    void releaseShadow();

    // How far the shadow reaches beyond the card on every side.
    static int margin();
    // The shadow of a whole card of `cardSize`, blurred in one piece.
    static QImage shadowOf(QSize cardSize, qreal cornerRadius);
    // The nine-patch for cards of `cardSize`: the shadow of a card no larger than needed.
    static QImage shadowTile(QSize cardSize, qreal cornerRadius);
    // Draws the shadow around `card` (integral size) from `tile`; what lies well inside the card is
    // left out, as the card covers it.
    static void drawShadow(QPainter& painter, const QRectF& card, const QImage& tile);

protected:
    void draw(QPainter* painter) override;

private:
    qreal m_cornerRadius;
    QImage m_tile;
    QSize m_tileCardSize;
    // Where the shadow may show, around the card last drawn: the same on every frame of a card
    // that keeps its place and size.
    QPainterPath m_around;
    QRectF m_aroundCard;
};
