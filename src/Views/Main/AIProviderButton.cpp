/*
 * Draws a round, bordered backdrop under a symbol button and switches its colours with the hover
 * state. Enter and leave events set the hover flag, which picks one set of colours from the
 * palette; the symbol's colour is handed to the base class, while fill and border are looked up
 * anew at each paint. A palette change therefore has to refresh only the symbol's colour here.
 */
#include "AIProviderButton.h"

#include "Views/Components/GlassStyle.h"
#include "Views/Components/SymbolColor.h"

#include <QEvent>
#include <QPainter>

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

constexpr qreal borderWidth = 0.75;

} // namespace

AIProviderButton::AIProviderButton(QWidget* parent)
    : IconButtonLabel(QStringLiteral("sparkles"), 12, QColor(), hitSize, parent)
{
    setToolTip(QStringLiteral("AI provider and model"));
    setAccessibleName(QStringLiteral("AI provider and model"));
    setFocusPolicy(Qt::TabFocus);
    // The base constructor got an invalid colour, because the palette is this widget's own and can
    // be read only once the base exists.
    setColor(look(palette(), false).symbol);
}

AIProviderButton::Look AIProviderButton::look(const QPalette& palette, bool hovering)
{
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor primary = palette.color(QPalette::WindowText);
    if (hovering)
        return { accent, withAlpha(accent, 0.16), withAlpha(accent, 0.45) };
    return { SymbolColor::secondary(palette, 0.85), withAlpha(primary, 0.08), withAlpha(primary, 0.12) };
}

void AIProviderButton::setHovering(bool hovering)
{
    m_isHovering = hovering;
    setColor(look(palette(), hovering).symbol);
    update();
}

void AIProviderButton::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    IconButtonLabel::enterEvent(event);
}

void AIProviderButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    IconButtonLabel::leaveEvent(event);
}

void AIProviderButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        setColor(look(palette(), m_isHovering).symbol);
    IconButtonLabel::changeEvent(event);
}

void AIProviderButton::paintEvent(QPaintEvent* event)
{
    const Look colours = look(palette(), m_isHovering);
    {
        // The inner scope ends this painter before the base class paints the symbol: a widget
        // takes only one active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(0.45);
        const QRectF circle = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours.fill);
        painter.drawEllipse(circle);
        // The border lies inside the circle.
        const qreal inset = borderWidth / 2;
        // A pen straddles its path: 0.75 wide and inset by 0.375, its outer edge meets the
        // circle's edge.
        painter.setPen(QPen(colours.border, borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
    }
    IconButtonLabel::paintEvent(event);
}
