/*
 * Draws a clickable symbol whose painted size and clickable size are independent. The constructor
 * fixes the widget to the hit size, the setters ask for a repaint only when the value really
 * changes, and paintEvent requests the tinted pixmap on each paint, so no drawn glyph is kept
 * here.
 */
#include "IconButtonLabel.h"

#include "SymbolIcons.h"

#include <QPainter>

IconButtonLabel::IconButtonLabel(const QString& systemName, qreal size, const QColor& color, int hitSize, QWidget* parent)
    : QAbstractButton(parent)
    , m_systemName(systemName)
    , m_size(size)
    , m_color(color)
    , m_hitSize(hitSize)
{
    setFixedSize(hitSize, hitSize);
    setFocusPolicy(Qt::NoFocus);
}

void IconButtonLabel::setSystemName(const QString& systemName)
{
    if (systemName == m_systemName)
        return;
    m_systemName = systemName;
    update();
}

void IconButtonLabel::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QSize IconButtonLabel::sizeHint() const
{
    return { m_hitSize, m_hitSize };
}

int IconButtonLabel::glyphSide(qreal pointSize)
{
    // A 13-point symbol gives 15.6, rounded to a side of 16 pixels.
    return qRound(pointSize * 1.2);
}

void IconButtonLabel::paintEvent(QPaintEvent*)
{
    const int side = glyphSide(m_size);
    const QPixmap glyph = SymbolIcons::tintedPixmap(m_systemName, side, m_color, devicePixelRatioF());
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(0.45);
    painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), glyph);
}
