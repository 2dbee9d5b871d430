#include "EmptyStateButton.h"

#include "PanelFont.h"

#include <QEvent>
#include <QPainter>

EmptyStateButton::EmptyStateButton(QWidget* parent)
    : QPushButton(QStringLiteral("Nothing here yet"), parent)
{
    setObjectName(QStringLiteral("emptyState"));
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    PanelFont::keepSystem(this, 12);
    applySecondaryColour();
}

// Only the text: no bevel when pressed or hovered. A style sheet would do the same but would pin
// every colour of the palette, so a change of theme would no longer reach the text.
void EmptyStateButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignCenter, text());
}

// Half the window text's colour, taken again whenever the palette changes (light and dark).
void EmptyStateButton::applySecondaryColour()
{
    m_applyingColour = true;
    QPalette palette = this->palette();
    QColor secondary = palette.color(QPalette::Active, QPalette::WindowText);
    secondary.setAlphaF(0.5f);
    palette.setColor(QPalette::ButtonText, secondary);
    setPalette(palette);
    m_applyingColour = false;
}

void EmptyStateButton::setHoverCursor(QWidget* widget, bool isHovering, bool isEnabled)
{
    if (isHovering && isEnabled)
        widget->setCursor(Qt::PointingHandCursor);
    else
        widget->setCursor(Qt::ArrowCursor);
}

void EmptyStateButton::enterEvent(QEnterEvent* event)
{
    setHoverCursor(this, true, isEnabled());
    QPushButton::enterEvent(event);
}

void EmptyStateButton::leaveEvent(QEvent* event)
{
    setHoverCursor(this, false, isEnabled());
    QPushButton::leaveEvent(event);
}

void EmptyStateButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        setHoverCursor(this, underMouse(), isEnabled());
    if (event->type() == QEvent::PaletteChange && !m_applyingColour)
        applySecondaryColour();
    QPushButton::changeEvent(event);
}
