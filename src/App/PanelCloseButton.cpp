/*
 * Draws a small red disc that shows its cross only while hovered or pressed. The enter and leave
 * handlers keep the hover state and ask for a repaint; clicks are left to `QAbstractButton`.
 */
#include "PanelCloseButton.h"

#include <QPainter>

namespace {
constexpr int diameter = 14;
}

PanelCloseButton::PanelCloseButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // A click must not take the keyboard focus from the field being typed in.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setToolTip(tr("Close"));
    setAccessibleName(tr("Close"));
    resize(sizeHint());
}

QSize PanelCloseButton::sizeHint() const { return { diameter, diameter }; }

void PanelCloseButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PanelCloseButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PanelCloseButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-pixel outline inside the widget: at 14 pixels the circle
    // runs from 0.5 to 13.5.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill(0xEC, 0x5F, 0x5A);
    if (isDown())
        fill = fill.darker(120);
    painter.setPen(QPen(fill.darker(115), 1));
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    if (!m_hovered && !isDown())
        return;
    painter.setPen(QPen(QColor(0x4D, 0x0A, 0x08), 1.4, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = circle.center();
    // 14 * 0.2 gives arms of 2.8 pixels each way from the centre.
    const qreal arm = diameter * 0.2;
    painter.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
    painter.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
}
