/*
 * Renders a symbol afresh for each request, with painting and both pixmap calls ending in
 * `scaledPixmap`. Only the symbol's name is stored, so the colour follows the current palette.
 */
#include "SymbolIconEngine.h"

#include "SymbolColor.h"
#include "SymbolIcons.h"

#include <QGuiApplication>
#include <QPainter>

SymbolIconEngine::SymbolIconEngine(const QString& symbol)
    : m_symbol(symbol)
{
}

void SymbolIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    // A painter without a device counts as ratio 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, ratio));
}

QPixmap SymbolIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap SymbolIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale)
{
    // Every mode but Disabled takes the normal colour; the on/off state is ignored.
    const QColor color = SymbolColor::onButton(QGuiApplication::palette(), mode != QIcon::Disabled);
    // The shorter side sets the glyph: 24 by 16 gives 16.
    return SymbolIcons::tintedPixmap(m_symbol, std::min(size.width(), size.height()), color, scale);
}

QIconEngine* SymbolIconEngine::clone() const
{
    return new SymbolIconEngine(m_symbol);
}

QString SymbolIconEngine::key() const
{
    return QStringLiteral("SymbolIconEngine");
}
