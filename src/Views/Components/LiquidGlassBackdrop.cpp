/*
 * Fills the whole widget with one colour in Source mode, which replaces the pixels beneath, alpha
 * included, instead of blending over them.
 */
#include "LiquidGlassBackdrop.h"

#include "GlassStyle.h"

#include <QPainter>

LiquidGlassBackdrop::LiquidGlassBackdrop(QWidget* parent)
    : QWidget(parent)
{
}

void LiquidGlassBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const bool translucent = window()->testAttribute(Qt::WA_TranslucentBackground);
    painter.fillRect(rect(), GlassStyle::backdropColor(palette(), translucent));
}
