#include "EmptyStateButton.h"

#include "PanelFont.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>

namespace {

// The button says that a pane is empty; the pane's header holds the control that fills it. A
// screen reader hears it as the text it is, not as a button named "Nothing here yet".
QAccessibleInterface* emptyStateAccessible(const QString& className, QObject* object)
{
    if (className != QLatin1String("EmptyStateButton") || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
}

} // namespace

EmptyStateButton::EmptyStateButton(QWidget* parent)
    : QPushButton(QStringLiteral("Nothing here yet"), parent)
{
    static const bool accessibleAsText = (QAccessible::installFactory(emptyStateAccessible), true);
    Q_UNUSED(accessibleAsText);
    setObjectName(QStringLiteral("emptyState"));
    setAccessibleName(text());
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
