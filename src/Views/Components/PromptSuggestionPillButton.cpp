/*
 * Draws a suggestion as a pill with a remove button over its trailing end, and shows a bubble with
 * the suggestion after a delay. Hovering, selection and the enabled state all lead to
 * updateTooltipVisibility(), which either posts a delayed task or takes the bubble down. A
 * generation number tells the task that still counts from those replaced or cancelled. The bubble
 * is a child of the window and not of the pill, so the pill itself has to move, hide and delete
 * it.
 */
#include "PromptSuggestionPillButton.h"

#include "DelayedPromptSuggestionTooltipBubble.h"
#include "GlassStyle.h"
#include "SymbolColor.h"
#include "IconButtonLabel.h"
#include "PanelFont.h"
#include "ToolTipName.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QEnterEvent>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QtMath>
#include <utility>

namespace {

constexpr int textPadding = 4;
constexpr qreal cornerRadius = 6;
constexpr int removeHitSize = 16;
constexpr int removeTrailingPadding = 1;
// The remove button overlays the text's trailing end; the text stops short of its glyph.
constexpr int removeReserve = 12;
constexpr int windowMargin = 4;

} // namespace

PromptSuggestionPillButton::PromptSuggestionPillButton(const QString& suggestion, QWidget* parent)
    : QAbstractButton(parent)
    , m_suggestion(suggestion)
    , m_removeButton(new IconButtonLabel(QStringLiteral("xmark.circle.fill"), 10, QColor(), removeHitSize, this))
{
    setFocusPolicy(Qt::NoFocus);
    PanelFont::keepSystem(this, 10);
    setToolTip(tr("Use suggestion"));
    setText(suggestion);
    // The glyph's colour is set explicitly from the palette, so changeEvent() has to set it again
    // when the palette changes.
    m_removeButton->setColor(SymbolColor::secondary(palette(), 0.7));
    ToolTipName::follow(m_removeButton);
    m_removeButton->setToolTip(tr("Remove from history"));
    connect(m_removeButton, &QAbstractButton::clicked, this, &PromptSuggestionPillButton::removeRequested);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Comes after the font and the text are set, because the hint is measured from them.
    resize(sizeHint());
}

PromptSuggestionPillButton::~PromptSuggestionPillButton()
{
    // As the window's child the bubble would otherwise outlive the pill.
    delete m_bubble;
}

DelayedPromptSuggestionTooltipBubble* PromptSuggestionPillButton::bubble() const
{
    return m_bubble;
}

int PromptSuggestionPillButton::maximumTextWidth() const
{
    // QFontInfo gives the pixel size in use; QFont::pixelSize() is -1 for a font set in points.
    return maximumTextEms * QFontInfo(font()).pixelSize();
}

int PromptSuggestionPillButton::textWidth() const
{
    // Rounded up so that a fraction of a pixel does not cost the last letter.
    return std::min(qCeil(QFontMetricsF(font()).horizontalAdvance(m_suggestion)), maximumTextWidth());
}

QSize PromptSuggestionPillButton::sizeHint() const
{
    // With a font height of 14 the pill is 22 high; with text 60 wide it is 4 + 60 + 4 + 12 = 80
    // wide.
    const int height = std::max(fontMetrics().height() + 2 * textPadding, removeHitSize);
    return { textPadding + textWidth() + textPadding + removeReserve, height };
}

QSize PromptSuggestionPillButton::minimumSizeHint() const
{
    // A layout may squeeze the pill down to two letters and an ellipsis, or to the full text where
    // that is shorter.
    const int shortest = std::min(textWidth(), fontMetrics().horizontalAdvance(QStringLiteral("Ab\u2026")));
    return { textPadding + shortest + textPadding + removeReserve, sizeHint().height() };
}

void PromptSuggestionPillButton::setSelected(bool selected)
{
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    update();
    updateTooltipVisibility();
}

void PromptSuggestionPillButton::setHovering(bool hovering)
{
    m_isHovering = hovering;
    updateTooltipVisibility();
}

void PromptSuggestionPillButton::updateTooltipVisibility()
{
    // Either hovering or selection is enough to keep the bubble, so it goes only when both have
    // ended, or when the pill is disabled or has no text.
    if (m_suggestion.isEmpty() || !isEnabled() || (!m_isHovering && !m_isSelected)) {
        cancelTooltipTask();
        setShowTooltip(false);
        return;
    }
    if (m_showTooltip)
        return;
    // Each call before the bubble shows starts the delay anew.
    cancelTooltipTask();
    // Posted tasks are not withdrawn, only outdated. If task 5 is pending and the pointer leaves
    // and returns, the pending number goes to 0 and then 6, and task 5 does nothing when it runs.
    const quint64 generation = ++m_lastTooltipTaskGeneration;
    m_tooltipTaskGeneration = generation;
    // The value stays true to the selection until the task runs: setSelected() replaces or cancels
    // the pending task on every change.
    const bool createdSelected = m_isSelected;
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(tooltipDelayMs),
                                        [self = QPointer(this), generation, createdSelected] {
        if (!self || self->m_tooltipTaskGeneration != generation)
            return;
        self->m_tooltipTaskGeneration = 0;
        // The pointer may have left meanwhile; a highlight holds until it is taken away.
        if (self->m_isHovering || createdSelected)
            self->setShowTooltip(true);
    });
}

void PromptSuggestionPillButton::cancelTooltipTask()
{
    // 0 means that no task is pending.
    m_tooltipTaskGeneration = 0;
}

void PromptSuggestionPillButton::setShowTooltip(bool show)
{
    if (show == m_showTooltip)
        return;
    m_showTooltip = show;
    if (!show) {
        // Out of sight now, deleted later: the window may be walking its children to hide them,
        // the bubble among them.
        if (m_bubble) {
            m_bubble->hide();
            std::exchange(m_bubble, nullptr)->deleteLater();
        }
        return;
    }
    // Hosted by the window, the bubble can reach beyond the pill, which would clip a child of its
    // own.
    m_bubble = new DelayedPromptSuggestionTooltipBubble(m_suggestion, window());
    placeBubble();
    // Window opacity works for top-level windows only, so a child widget fades through an effect.
    // It starts at 0 before show(), or the bubble would flash at full strength.
    auto* fade = new QGraphicsOpacityEffect(m_bubble);
    fade->setOpacity(0);
    m_bubble->setGraphicsEffect(fade);
    m_bubble->show();
    m_bubble->raise();
    // Owned by the bubble, the animation goes with it if the bubble is deleted in mid-fade.
    auto* animation = new QPropertyAnimation(fade, "opacity", m_bubble);
    animation->setDuration(tooltipFadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Centred over the pill, its bubble 8 above the pill's top, kept inside the window's width.
void PromptSuggestionPillButton::placeBubble()
{
    if (!m_bubble)
        return;
    QWidget* host = m_bubble->parentWidget();
    const QPoint top = mapTo(host, QPoint(width() / 2, 0));
    const QRect bubble = m_bubble->bubbleRect();
    int left = top.x() - bubble.width() / 2;
    // In a window 300 wide, a bubble 200 wide over a pill centred at 250 would start at 150 and is
    // moved back to 96. The left margin is applied last, so it wins when the bubble is too wide
    // for both.
    left = std::max(windowMargin, std::min(left, host->width() - windowMargin - bubble.width()));
    const int bottom = top.y() - bubbleGap;
    // bubbleRect() lies inside the bubble's widget, so its offset is taken off. bottom() is the
    // last row, one less than the edge: with the edge at 92 that row lands on 91.
    m_bubble->move(left - bubble.left(), bottom - bubble.bottom() - 1);
}

void PromptSuggestionPillButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    const QRectF pill = rect();
    QPainterPath shape;
    shape.addRoundedRect(pill, cornerRadius, cornerRadius);
    QColor fill = m_isSelected ? palette().color(QPalette::Highlight) : QColor(Qt::white);
    fill.setAlphaF(m_isSelected ? 0.3 : 0.1);
    painter.fillPath(shape, fill);
    if (isDown())
        painter.fillPath(shape, GlassStyle::secondaryColor(palette(), 0.15));
    painter.setPen(QPen(GlassStyle::secondaryColor(palette(), 0.3), 0.5));
    // Inset by half the pen's width, so the outline stays inside the pill.
    painter.drawRoundedRect(pill.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, cornerRadius);

    const int room = width() - textPadding - textPadding - removeReserve;
    // A layout may make the pill narrower than its hint; the text then gets only the room left.
    const QRect textRect(textPadding, 0, std::min(textWidth(), room), height());
    painter.setPen(palette().color(QPalette::WindowText));
    // Cut only when longer than the widest pill or the room left: rounding must not cut a short one.
    const bool fits = textWidth() < maximumTextWidth() && textWidth() <= room;
    // textWidth() is capped, so a width equal to the cap may stand for a longer text. elidedText()
    // settles that case and returns a text that fits unchanged.
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fits ? m_suggestion : fontMetrics().elidedText(m_suggestion, Qt::ElideRight, textRect.width()));
}

void PromptSuggestionPillButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // In a pill 80 wide the button starts at 63. Its hit area is larger than the reserve of 12 and
    // so may overlap the end of the text.
    m_removeButton->move(width() - removeTrailingPadding - removeHitSize, (height() - removeHitSize) / 2);
}

void PromptSuggestionPillButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void PromptSuggestionPillButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void PromptSuggestionPillButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        if (isEnabled()) {
            // A pill that is still hovered or selected when enabled again starts a fresh delay.
            updateTooltipVisibility();
        } else {
            cancelTooltipTask();
            setShowTooltip(false);
        }
    } else if (event->type() == QEvent::PaletteChange) {
        m_removeButton->setColor(SymbolColor::secondary(palette(), 0.7));
    }
}

void PromptSuggestionPillButton::hideEvent(QHideEvent* event)
{
    QAbstractButton::hideEvent(event);
    // Hiding the pill does not hide the window's other children, so the bubble is taken down here.
    cancelTooltipTask();
    setShowTooltip(false);
}

void PromptSuggestionPillButton::moveEvent(QMoveEvent* event)
{
    QAbstractButton::moveEvent(event);
    // A bubble on show is placed again from the pill's new position; without one this does
    // nothing.
    placeBubble();
}
