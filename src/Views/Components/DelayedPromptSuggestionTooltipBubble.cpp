/*
 * Paints a text bubble and its blurred shadow in a widget large enough for both. The text's length
 * picks the column width, and a layout pass with the wrap options that paintEvent() also uses
 * gives the height. The widget's size, the bubble's rectangle and the cached shadow all build on
 * bubbleSize(), so they stay in step.
 */
#include "DelayedPromptSuggestionTooltipBubble.h"

#include "ImageBlur.h"
#include "PanelFont.h"
#include "Text/Graphemes.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QtMath>

namespace {

constexpr double shadowSigma = 5;
// Three sigma, here 15 pixels, is where a Gaussian has faded to almost nothing, so the shadow
// shows no cut edge.
constexpr int shadowMargin = int(3 * shadowSigma);
constexpr int shadowOffset = 6;
constexpr double shadowOpacity = 0.18;

// Long words without spaces (links) wrap too.
QTextOption textOption()
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

qreal textHeight(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    layout.setTextOption(textOption());
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it has to be set before the height is
        // read and the next line is created.
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return height;
}

} // namespace

DelayedPromptSuggestionTooltipBubble::DelayedPromptSuggestionTooltipBubble(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    PanelFont::keepSystem(this, 11);
    // Comes after the font setup, because sizeHint() measures the text with the widget's font.
    resize(sizeHint());
}

int DelayedPromptSuggestionTooltipBubble::textWidth(const QString& text)
{
    // Counts graphemes, so an emoji made of several UTF-16 units is one character. The limits are
    // inclusive: 32 gives 100, 33 gives 150, and 129 gives 250.
    const qsizetype count = Graphemes::count(text);
    if (count <= 32)
        return 100;
    if (count <= 64)
        return 150;
    if (count <= 128)
        return 200;
    return 250;
}

QSize DelayedPromptSuggestionTooltipBubble::bubbleSize() const
{
    const int width = textWidth(m_text);
    // Rounded up so that a fractional line height can't cut off the last line.
    const int height = qCeil(textHeight(m_text, font(), width));
    return { width + 2 * horizontalPadding, height + 2 * verticalPadding };
}

QSize DelayedPromptSuggestionTooltipBubble::sizeHint() const
{
    // A text 100 wide and 30 high makes a bubble of 120 by 46 and a widget of 150 by 82; the extra
    // 6 in height is room for the lowered shadow.
    return bubbleSize() + QSize(2 * shadowMargin, 2 * shadowMargin + shadowOffset);
}

QRect DelayedPromptSuggestionTooltipBubble::bubbleRect() const
{
    return { QPoint(shadowMargin, shadowMargin), bubbleSize() };
}

const QImage& DelayedPromptSuggestionTooltipBubble::shadow()
{
    const QSize wanted = bubbleSize() + QSize(2 * shadowMargin, 2 * shadowMargin);
    // The text is fixed at construction, but another font can still change the size and with it
    // the shadow.
    if (m_shadow.size() == wanted)
        return m_shadow;
    m_shadow = QImage(wanted, QImage::Format_ARGB32_Premultiplied);
    m_shadow.fill(Qt::transparent);
    {
        // The painter has to end before the blur changes the image, hence the inner scope.
        QPainter painter(&m_shadow);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color(Qt::black);
        color.setAlphaF(shadowOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(QPointF(shadowMargin, shadowMargin), QSizeF(bubbleSize())), cornerRadius, cornerRadius);
    }
    ImageBlur::gaussianBlur(m_shadow, shadowSigma);
    return m_shadow;
}

void DelayedPromptSuggestionTooltipBubble::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPoint(0, shadowOffset), shadow());

    const QRectF bubble = bubbleRect();
    QPainterPath shape;
    shape.addRoundedRect(bubble, cornerRadius, cornerRadius);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.96);
    painter.fillPath(shape, material);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.12);
    painter.setPen(QPen(border, 0.5));
    painter.drawRoundedRect(bubble.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, cornerRadius);

    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(bubble.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding), m_text, textOption());
}
