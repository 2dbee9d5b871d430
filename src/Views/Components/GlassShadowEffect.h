#pragma once

#include <QGraphicsEffect>
#include <QImage>

// The soft shadow under a glass card: black at 0.18, radius 16, no offset. The blurred shape is
// rendered once per size and reused, and the card itself is painted straight on top.
class GlassShadowEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit GlassShadowEffect(qreal cornerRadius, QObject* parent = nullptr);

    QRectF boundingRectFor(const QRectF& rect) const override;
    // Drops the rendered shadow (a card-sized image) until the card is drawn again.
    void releaseShadow();

protected:
    void draw(QPainter* painter) override;

private:
    const QImage& shadowFor(QSize size);

    qreal m_cornerRadius;
    QImage m_shadow;
    QSize m_shadowSize;
};
