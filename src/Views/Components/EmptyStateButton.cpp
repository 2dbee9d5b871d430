#include "EmptyStateButton.h"

#include <QEvent>

EmptyStateButton::EmptyStateButton(QWidget* parent)
    : QPushButton(QStringLiteral("Nothing here yet"), parent)
{
    setObjectName(QStringLiteral("emptyState"));
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFont font = this->font();
    font.setPointSizeF(12 * font.pointSizeF() / 13);
    setFont(font);
    QPalette palette = this->palette();
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.5f);
    palette.setColor(QPalette::ButtonText, secondary);
    setPalette(palette);
    setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0 18px; }"));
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
    QPushButton::changeEvent(event);
}
