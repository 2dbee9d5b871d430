/*
 * Paints the glow as a widget that copies its field's geometry, visibility and stacking through an
 * event filter. Application, window and show events update GlowState, and each is followed by
 * syncTimer(), which starts a chain of one-shot ticks when the state holds a new timer generation.
 * Every tick advances the phase, asks for a repaint and posts the next one. Painting takes its
 * image from a cache with one slot per phase, filled on first use.
 */
#include "GradientGlow.h"

#include "GlassStyle.h"
#include "GlowRenderer.h"
#include "Model/PanelEvents.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QApplication>
#include <QPainter>
#include <QShowEvent>
#include <algorithm>

namespace {

bool anyWindowVisible()
{
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) { return window->isVisible(); });
}

} // namespace

GradientGlow::GradientGlow(QWidget* field, qreal cornerRadius)
    : QWidget(field->parentWidget())
    , m_field(field)
    , m_cornerRadius(cornerRadius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    field->installEventFilter(this);
    // Geometry and stacking are set before the widget can become visible, and the current
    // visibility is copied because the filter reports later changes alone.
    followField();
    stackUnder(field);
    setVisible(field->isVisibleTo(parentWidget()));

    PanelEvents& events = PanelEvents::shared();
    connect(&events, &PanelEvents::windowDidHide, this, [this] {
        m_state.windowDidHide();
        syncTimer();
    });
    connect(&events, &PanelEvents::windowDidShow, this, [this] {
        m_state.windowDidShow();
        syncTimer();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &GradientGlow::handleApplicationStateChanged);
}

void GradientGlow::handleApplicationStateChanged(Qt::ApplicationState applicationState)
{
    if (applicationState == Qt::ApplicationActive)
        m_state.appDidBecomeActive();
    else
        m_state.appDidResignActive();
    syncTimer();
}

bool GradientGlow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            followField();
            break;
        case QEvent::Show:
            show();
            stackUnder(m_field);
            break;
        case QEvent::Hide:
            hide();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GradientGlow::followField()
{
    const int outset = GlowRenderer::outset;
    setGeometry(m_field->geometry().adjusted(-outset, -outset, outset, outset));
}

void GradientGlow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a window being restored, and do not
    // restart the timer.
    if (event->spontaneous())
        return;
    m_state.comeOnScreen(QGuiApplication::applicationState() == Qt::ApplicationActive, anyWindowVisible());
    syncTimer();
}

void GradientGlow::hideEvent(QHideEvent* event)
{
    // Megabytes of frames are not worth keeping while the panel is away; they render again as
    // the glow turns.
    m_frames = {};
    QWidget::hideEvent(event);
}

void GradientGlow::syncTimer()
{
    // The generation check keeps one chain per start: a call that finds the timer running with an
    // already scheduled generation adds no second chain, which would double the speed.
    if (!m_state.isTimerRunning() || m_state.timerGeneration() == m_scheduledGeneration)
        return;
    m_scheduledGeneration = m_state.timerGeneration();
    scheduleTick(m_scheduledGeneration);
}

void GradientGlow::scheduleTick(quint64 generation)
{
    // The guarded pointer lets a tick that fires after the widget is destroyed do nothing.
    Platform::mainScheduler().postAfter(std::chrono::milliseconds(tickIntervalMs), [self = QPointer(this), generation] {
        if (self)
            self->tick(generation);
    });
}

void GradientGlow::tick(quint64 generation)
{
    // A stopped timer, or one replaced by a restart, ends its chain here.
    if (!m_state.isTimerRunning() || generation != m_state.timerGeneration())
        return;
    m_state.advancePhase();
    update();
    scheduleTick(generation);
}

void GradientGlow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        m_framesFieldSize = QSize();
    QWidget::changeEvent(event);
}

const QImage& GradientGlow::frame()
{
    const QSize fieldSize = m_field ? m_field->size() : QSize();
    const bool dark = GlassStyle::isDark(palette());
    if (fieldSize != m_framesFieldSize || dark != m_framesDark) {
        m_frames = {};
        m_framesFieldSize = fieldSize;
        m_framesDark = dark;
    }
    // The slot is filled when its phase is first painted, so after one full turn no more rendering
    // is needed. With an outset of 24, a 400x40 field gives a 448x88 area, rendered at a quarter
    // scale as 112x22 pixels.
    QImage& image = m_frames[m_state.phaseIndex()];
    if (image.isNull())
        image = GlowRenderer::renderFrame(fieldSize, m_cornerRadius, m_state.phase(), dark);
    return image;
}

void GradientGlow::paintEvent(QPaintEvent*)
{
    if (!m_field)
        return;
    QPainter painter(this);
    // The frame is enlarged about four times, and without smoothing its pixels would show as
    // blocks.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // frame() has to run before the opacity is read, as it brings m_framesDark up to date.
    const QImage& image = frame();
    painter.setOpacity(GlassStyle::glowOpacity(m_framesDark));
    painter.drawImage(QRectF(rect()), image);
}
