/*
 * Paints a button whose title and return sign are centred as one group on a rounded shape. The
 * title lives in the text of the base class, which also supplies the pressed and enabled states.
 * The size hint and the painting measure with the same fonts, spacing and padding, so a change to
 * one must be made in the other or the text no longer fits.
 */
#include "CapsuleButtonLabel.h"

#include "GlassStyle.h"
#include "PanelFont.h"

#include <QPainter>
#include <QPainterPath>

CapsuleButtonLabel::CapsuleButtonLabel(const QString& title, bool drawsBackground, QMargins padding, QWidget* parent)
    : QAbstractButton(parent)
    , m_drawsBackground(drawsBackground)
    , m_padding(padding)
{
    // Tab reaches it; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    PanelFont::keepSystem(this, 13, QFont::Medium);
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleButtonLabel::setTitle(const QString& title)
{
    if (title == text())
        return;
    setText(title);
    // The size policy is fixed, so the layout has to be told to ask for the new size hint.
    updateGeometry();
}

QColor CapsuleButtonLabel::blue(bool dark)
{
    return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
}

QString CapsuleButtonLabel::returnGlyph()
{
    return QStringLiteral("\u21A9");
}

QFont CapsuleButtonLabel::glyphFont() const
{
    return PanelFont::system(11, QFont::DemiBold);
}

QSize CapsuleButtonLabel::sizeHint() const
{
    const QFontMetrics title(font());
    const QFontMetrics glyph(glyphFont());
    const int width = title.horizontalAdvance(text()) + spacing + glyph.horizontalAdvance(returnGlyph());
    const int height = std::max(title.height(), glyph.height());
    return QSize(width, height).grownBy(m_padding);
}

void CapsuleButtonLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    if (m_drawsBackground)
        painter.fillPath(shape, blue(GlassStyle::isDark(palette())));
    // The pressed shade is laid over whatever is beneath, also when the blue comes from elsewhere.
    if (isDown())
        painter.fillPath(shape, QColor(0, 0, 0, 40));
    // Set after the fills, so a disabled button fades its title and sign while the blue keeps its
    // full strength.
    if (!isEnabled())
        painter.setOpacity(0.45);

    const QRect content = rect().marginsRemoved(m_padding);
    const QFontMetrics titleMetrics(font());
    const QFont glyph = glyphFont();
    const QFontMetrics glyphMetrics(glyph);
    const int titleWidth = titleMetrics.horizontalAdvance(text());
    const int glyphWidth = glyphMetrics.horizontalAdvance(returnGlyph());
    // Splits the room left over evenly: with 100 px of content, a 50 px title, 6 px of spacing and
    // a 10 px sign, the group starts 17 px in.
    const int left = content.left() + (content.width() - titleWidth - spacing - glyphWidth) / 2;
    painter.setPen(Qt::white);
    painter.drawText(QRect(left, content.top(), titleWidth, content.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    QColor glyphColor(Qt::white);
    glyphColor.setAlphaF(0.82);
    painter.setPen(glyphColor);
    // Replaces the title's font, so the title must be drawn before this.
    painter.setFont(glyph);
    painter.drawText(QRect(left + titleWidth + spacing, content.top(), glyphWidth, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, returnGlyph());
}
