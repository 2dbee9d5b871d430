/*
 * Draws a side editor's button by hand: a rounded fill, then the label and the key hint as one
 * centred group. The size hint and the painting measure the same two fonts with the same spacing,
 * so a change to one must be made in the other. The enabled and pressed states only change
 * colours, never the layout.
 */
#include "SidePanelButton.h"

#include "SidePanelPresentation.h"
#include "Views/Components/GlassStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 6;
constexpr int spacing = 6;
constexpr qreal cornerRadius = 8;

} // namespace

SidePanelButton::SidePanelButton(Kind kind, const QString& label, const QString& keyHint, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_keyHint(keyHint)
{
    setText(label);
    // Tab can reach the button, but a click leaves the focus where it is.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

QFont SidePanelButton::labelFont() const
{
    QFont font = this->font();
    font.setWeight(QFont::Medium);
    return font;
}

QFont SidePanelButton::hintFont() const
{
    QFont font = this->font();
    // The hint scales with the widget's font: 13 points give 10, and 26 give 20.
    font.setPointSizeF(font.pointSizeF() * 10 / 13);
    font.setWeight(QFont::DemiBold);
    return font;
}

// A label 40 wide and a hint 20 wide ask for 40 + 6 + 20 + 2 * 12 = 90 pixels.
QSize SidePanelButton::sizeHint() const
{
    const QFontMetrics label(labelFont());
    const QFontMetrics hint(hintFont());
    const int width = label.horizontalAdvance(text()) + spacing + hint.horizontalAdvance(m_keyHint);
    return { width + 2 * horizontalPadding, std::max(label.height(), hint.height()) + 2 * verticalPadding };
}

QColor SidePanelButton::saveBlue(bool dark) { return dark ? QColor(10, 132, 255) : QColor(0, 122, 255); }

void SidePanelButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = GlassStyle::isDark(palette());
    const QColor primary = palette().color(QPalette::WindowText);
    // The inset is half the 0.5 pen width, so the border's outer edge stays inside the widget and
    // is not clipped.
    const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);

    QColor labelColor;
    QColor hintColor;
    if (m_kind == Kind::save) {
        QColor fill = saveBlue(dark);
        fill.setAlphaF(float(SidePanelPresentation::saveFillOpacity(isEnabled())));
        painter.fillPath(shape, fill);
        labelColor = Qt::white;
        hintColor = QColor(255, 255, 255, int(0.82 * 255));
    } else {
        QColor fill = primary;
        fill.setAlphaF(isDown() ? 0.14f : 0.08f);
        painter.fillPath(shape, fill);
        QColor border = primary;
        border.setAlphaF(0.14f);
        painter.setPen(QPen(border, 0.5));
        painter.drawPath(shape);
        labelColor = GlassStyle::secondaryColor(palette());
        hintColor = GlassStyle::secondaryColor(palette(), 0.85);
    }
    // Revert shows a press through its stronger fill above; Save gets a dark veil over its blue,
    // painted before the text so that the text stays bright.
    if (m_kind == Kind::save && isDown())
        painter.fillPath(shape, QColor(0, 0, 0, 40));

    const QFontMetrics labelMetrics(labelFont());
    const QFontMetrics hintMetrics(hintFont());
    const int contentWidth = labelMetrics.horizontalAdvance(text()) + spacing + hintMetrics.horizontalAdvance(m_keyHint);
    // With a width of 100 and content of 66, the label starts at 17. A button narrower than its
    // content gets a negative start, which cuts both ends evenly.
    int x = (width() - contentWidth) / 2;
    painter.setFont(labelFont());
    painter.setPen(labelColor);
    painter.drawText(QRect(x, 0, labelMetrics.horizontalAdvance(text()), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += labelMetrics.horizontalAdvance(text()) + spacing;
    painter.setFont(hintFont());
    painter.setPen(hintColor);
    painter.drawText(QRect(x, 0, hintMetrics.horizontalAdvance(m_keyHint), height()), Qt::AlignVCenter | Qt::AlignLeft, m_keyHint);
}
