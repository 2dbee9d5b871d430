/*
 * Draws a button whose arc and size are computed from the clock at each paint, so a late redraw
 * skips ahead instead of slowing the motion. Showing the button starts a chain of delayed tasks,
 * each of which asks for a repaint and posts the next. Hiding it raises the generation number,
 * which ends the chain at its next task.
 */
#include "ProcessingStopButtonLabel.h"

#include "ToolTipName.h"

#include "IconButtonLabel.h"
#include "SymbolIcons.h"
#include "Platform/Clock.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <cmath>
#include <numbers>

namespace {

constexpr double period = 1.2;
constexpr double pulse = 0.035;

} // namespace

ProcessingStopButtonLabel::Frame ProcessingStopButtonLabel::frameAt(double seconds, bool reduceMotion)
{
    if (reduceMotion)
        return { 0.0, 1.0 };
    // Time 1.5 is 0.3 into the second period: phase 0.25, where the sine is 1 and the scale 1.035.
    // fmod keeps the sign of its argument, so -0.3 gives -0.25, which is turned into 0.75.
    double phase = std::fmod(seconds, period) / period;
    if (phase < 0)
        phase += 1.0;
    return { phase, 1.0 + pulse * std::sin(2 * std::numbers::pi * phase) };
}

ProcessingStopButtonLabel::ProcessingStopButtonLabel(QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(side, side);
    setFocusPolicy(Qt::TabFocus);
    ToolTipName::follow(this);
}

QSize ProcessingStopButtonLabel::sizeHint() const
{
    return { side, side };
}

bool ProcessingStopButtonLabel::reducesMotion() const
{
    return style()->styleHint(QStyle::SH_Widget_Animation_Duration, nullptr, this) == 0;
}

ProcessingStopButtonLabel::Frame ProcessingStopButtonLabel::currentFrame() const
{
    return frameAt(Clock::secondsSinceReferenceDate(Platform::clock().now()), reducesMotion());
}

void ProcessingStopButtonLabel::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    // Each showing gets its own number. If the button is hidden and shown again before a posted
    // task runs, that task finds an older number and stops, so two chains never run side by side.
    if (!reducesMotion())
        scheduleRedraw(++m_redrawGeneration);
}

void ProcessingStopButtonLabel::hideEvent(QHideEvent* event)
{
    ++m_redrawGeneration;
    QAbstractButton::hideEvent(event);
}

void ProcessingStopButtonLabel::scheduleRedraw(quint64 generation)
{
    // The scheduler may run the task after the button is gone; the QPointer is then null.
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(redrawIntervalMs), [self = QPointer(this), generation] {
        if (!self || generation != self->m_redrawGeneration)
            return;
        self->update();
        self->scheduleRedraw(generation);
    });
}

void ProcessingStopButtonLabel::paintEvent(QPaintEvent*)
{
    const Frame frame = currentFrame();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    // With the origin in the middle, the scaling grows and shrinks the button about its centre.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(frame.scale, frame.scale);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 59, 48));
    painter.drawRoundedRect(QRectF(-side / 2.0, -side / 2.0, side, side), 6, 6);

    QColor arcColor(Qt::white);
    arcColor.setAlphaF(0.82);
    // The ring below is inset by 0.9, half this pen's width, so the stroke's outer edge has radius
    // 9.
    QPen arc(arcColor, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    arc.setMiterLimit(10);
    painter.setPen(arc);
    painter.setBrush(Qt::NoBrush);
    // The arc covers 0.08 to 0.42 of the circle, clockwise from three o'clock, turned by the phase.
    const QRectF ring(-9 + 0.9, -9 + 0.9, 18 - 1.8, 18 - 1.8);
    const double startTurns = 0.08 + frame.phase;
    // drawArc() counts in sixteenths of a degree, counter-clockwise when positive, hence the minus
    // signs. At phase 0 the arc starts at -28.8 degrees (-461) and spans -122.4 degrees (-1958).
    painter.drawArc(ring, qRound(-startTurns * 360 * 16), qRound(-0.34 * 360 * 16));

    const int glyph = IconButtonLabel::glyphSide(9);
    // Drawn under the same transform, so the glyph pulses with the square but does not turn.
    painter.drawPixmap(QPointF(-glyph / 2.0, -glyph / 2.0),
        SymbolIcons::tintedPixmap(QStringLiteral("stop.fill"), glyph, Qt::white, devicePixelRatioF()));
}
