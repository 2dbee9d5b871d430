#pragma once

#include <QPixmap>
#include <QWidget>

class GlassShadowEffect;
class QPainter;

// A translucent card: a rounded rectangle of the ultra-thin material with a faint tint layer,
// a one-point outline and a soft shadow. Its children are the card's content.
class LiquidGlassCard : public QWidget {
    Q_OBJECT
public:
    explicit LiquidGlassCard(qreal cornerRadius, QWidget* parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }

    // The card's body without its shadow, for views that paint a card themselves.
    static void paint(QPainter& painter, const QRectF& rect, qreal cornerRadius, bool dark);
    // The body of a card of `size` as a pixmap for the device pixel ratio, drawn once and then
    // taken from the pixmap cache: a card under an animation repaints on every frame.
    static QPixmap body(QSize size, qreal cornerRadius, bool dark, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_cornerRadius;
    GlassShadowEffect* m_shadow;
};
