/*
 * Paints a message card over a blurred shadow in a widget that is larger than the card on every
 * side. Showing it measures the text, places the card beside a button and fades in; dismissing
 * fades out and hides the widget once the fade has ended. The animation writes m_opacity and the
 * painting reads it, so a new fade can start from wherever the last one stopped.
 */
#include "PinnedDeleteBubble.h"

#include "ImageBlur.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

// Room for the shadow around the card: 20 on each side. The shadow is dropped by 6, which leaves
// 14 below it for a blur of sigma 5.
constexpr int margin = PinnedDeleteBubble::shadowRadius * 2;

} // namespace

PinnedDeleteBubble::PinnedDeleteBubble(QWidget* parent)
    : QWidget(parent)
    , m_fade(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    m_fade->setDuration(fadeMs);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toReal();
        update();
    });
    // Also runs after a fade in, where the opacity is 1 and the bubble stays. stop() does not emit
    // finished(), so a fade out that is interrupted by a new showBeside() hides nothing.
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        if (m_opacity == 0)
            hide();
    });
    // An explicit hide keeps the bubble from appearing together with its parent.
    hide();
}

QString PinnedDeleteBubble::text() { return QStringLiteral("Please unstar the item before deleting."); }

QFont PinnedDeleteBubble::bubbleFont() const
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 11 / 13);
    return font;
}

// At most two lines: a larger font widens the bubble rather than cut off a third line.
QSize PinnedDeleteBubble::bubbleSize() const
{
    const QFontMetrics metrics(bubbleFont());
    const auto lines = [&metrics](int width) {
        const QRect text = metrics.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap | Qt::AlignLeft, PinnedDeleteBubble::text());
        // Both floors of 1 guard the arithmetic: no division by zero, and at least one line.
        return std::max(1, text.height() / std::max(1, metrics.lineSpacing()));
    };
    int width = contentWidth;
    // Widens by one average character at a time. The width of the whole text on one line bounds
    // the loop.
    while (lines(width) > 2 && width < metrics.horizontalAdvance(text()))
        width += metrics.averageCharWidth();
    // With a line spacing of 14, two lines at the starting width give a card of 168 by 44.
    return { width + 2 * horizontalPadding, std::min(2, lines(width)) * metrics.lineSpacing() + 2 * verticalPadding };
}

void PinnedDeleteBubble::showBeside(const QRect& button)
{
    const QSize size = bubbleSize();
    // For a button whose last column is 319 and a card 168 wide, the left edge is 320 - 18 - 168 =
    // 134. The geometry then grows by the margin, so the card itself stays at that place.
    const QPoint topLeft(button.right() + 1 - leftwardOffset - size.width(), button.center().y() - size.height() / 2);
    setGeometry(QRect(topLeft, size).adjusted(-margin, -margin, margin, margin));
    raise();
    show();
    fadeTo(1);
}

void PinnedDeleteBubble::dismiss(bool animated)
{
    if (!animated) {
        m_fade->stop();
        m_opacity = 0;
        hide();
        return;
    }
    if (isVisible())
        fadeTo(0);
}

void PinnedDeleteBubble::fadeTo(qreal target)
{
    m_fade->stop();
    // Starting from the current opacity avoids a jump when the direction turns midway.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(target);
    m_fade->start();
}

const QImage& PinnedDeleteBubble::shadow()
{
    // Each step of a fade repaints, so the blurred image is kept and made again only when the
    // widget's size changes.
    if (m_shadow.size() != size()) {
        m_shadow = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        m_shadow.fill(Qt::transparent);
        QPainter painter(&m_shadow);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.18)));
        painter.drawRoundedRect(rect().adjusted(margin, margin + shadowDrop, -margin, -margin + shadowDrop), cornerRadius,
                                cornerRadius);
        // The painter has to let go of the image before the blur works on its pixels.
        painter.end();
        ImageBlur::gaussianBlur(m_shadow, shadowRadius / 2.0);
    }
    return m_shadow;
}

void PinnedDeleteBubble::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    painter.drawImage(0, 0, shadow());

    const QRectF card = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    QPainterPath shape;
    shape.addRoundedRect(card, cornerRadius, cornerRadius);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.96);
    painter.fillPath(shape, material);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.12);
    painter.setPen(QPen(border, 0.5));
    // Stroked inside the edge.
    painter.drawRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, cornerRadius);

    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(bubbleFont());
    painter.drawText(card.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
}
