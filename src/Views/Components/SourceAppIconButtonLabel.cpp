/*
 * Paints a cached application icon scaled to the button, or a tinted glyph when there is none.
 * Setting a context replaces the cached icon and schedules the repaint that shows it.
 */
#include "SourceAppIconButtonLabel.h"

#include "GlassStyle.h"
#include "SymbolColor.h"
#include "IconButtonLabel.h"
#include "SymbolIcons.h"

#include <QPainter>

SourceAppIconButtonLabel::SourceAppIconButtonLabel(int hitSize, QWidget* parent)
    : QAbstractButton(parent)
    , m_hitSize(hitSize)
{
    setFixedSize(hitSize, hitSize);
    setFocusPolicy(Qt::NoFocus);
}

void SourceAppIconButtonLabel::setContext(const ClipboardSourceContext* context)
{
    // Only the pixmap is kept, not the context pointer, so painting never reads the context.
    m_appIcon = context ? context->appIcon(iconSize) : std::nullopt;
    update();
}

QSize SourceAppIconButtonLabel::sizeHint() const
{
    return { m_hitSize, m_hitSize };
}

void SourceAppIconButtonLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_appIcon) {
        // Logical size keeps high-density icons in proportion: a 32 by 16 icon on a 24-pixel
        // button becomes 24 by 12, drawn 6 from the top.
        const QSizeF fitted = m_appIcon->deviceIndependentSize().scaled(QSizeF(size()), Qt::KeepAspectRatio);
        painter.drawPixmap(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
            *m_appIcon, QRectF(m_appIcon->rect()));
        return;
    }
    const int side = IconButtonLabel::glyphSide(12);
    painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0),
        SymbolIcons::tintedPixmap(QStringLiteral("app.dashed"), side, SymbolColor::secondary(palette(), 0.7),
            devicePixelRatioF()));
}
