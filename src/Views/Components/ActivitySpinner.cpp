/*
 * Draws a ring of fading spokes and turns it by a chain of delayed callbacks, each of which
 * advances the step, asks for a repaint and posts the next. Showing starts a chain and hiding ends
 * it, both by raising the generation number that each callback compares with its own.
 */
#include "ActivitySpinner.h"

#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QPainter>
#include <QPointer>

ActivitySpinner::ActivitySpinner(qreal scale, QWidget* parent)
    : QWidget(parent)
    , m_side(qRound(regularSide * scale))
{
    setFixedSize(m_side, m_side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ActivitySpinner::sizeHint() const
{
    return { m_side, m_side };
}

void ActivitySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A fresh number stops a tick still pending from an earlier show from running a second chain
    // beside this one.
    scheduleRedraw(++m_redrawGeneration);
}

void ActivitySpinner::hideEvent(QHideEvent* event)
{
    ++m_redrawGeneration;
    QWidget::hideEvent(event);
}

void ActivitySpinner::scheduleRedraw(quint64 generation)
{
    // The callback may run after the widget is gone, hence the guarded pointer, tested before any
    // member is read.
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(redrawIntervalMs), [self = QPointer(this), generation] {
        if (!self || generation != self->m_redrawGeneration)
            return;
        self->m_step = (self->m_step + 1) % spokeCount;
        self->update();
        self->scheduleRedraw(generation);
    });
}

void ActivitySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = m_side / 2.0;
    QPen pen(palette().color(QPalette::WindowText), std::max(1.5, radius * 0.16), Qt::SolidLine, Qt::RoundCap);
    for (int spoke = 0; spoke < spokeCount; ++spoke) {
        // The newest spoke is the darkest; the ones behind it fade out.
        const int age = (m_step - spoke + spokeCount) % spokeCount;
        QColor color = pen.color();
        // With twelve spokes alpha runs from 0.85 at age 0 to 0.25 at age 11.
        color.setAlphaF(0.85 - 0.6 * age / (spokeCount - 1));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * spoke / spokeCount);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        painter.restore();
    }
}
