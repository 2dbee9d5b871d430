/*
 * Draws a small caption capsule that drops in from above the top edge and later asks its owner to
 * take it away. setPresented() shows the widget and starts both the animation and the dismiss
 * timer; the animation drives m_progress, which paintEvent() turns into opacity and position. The
 * timer hides nothing itself: it calls m_writeBack(false), and the owner's setPresented(false)
 * then plays the closing animation, whose end hides the widget. A generation counter shared by
 * scheduleDismiss() and cancelDismiss() makes outdated timers do nothing.
 */
#include "CopiedToastOverlay.h"

#include "GlassStyle.h"
#include "ImageBlur.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 8;
constexpr int sideInset = 12;
constexpr double shadowRadius = 10;
constexpr int shadowOffset = 4;
constexpr int showMilliseconds = 120;
constexpr int hideMilliseconds = 180;

const QString& copiedText()
{
    static const QString text = QStringLiteral("Copied");
    return text;
}

} // namespace

CopiedToastOverlay::CopiedToastOverlay(std::function<void(bool)> writeBack, QWidget* parent)
    : QWidget(parent)
    , m_writeBack(std::move(writeBack))
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("copiedToast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
    // The opening animation finishes here as well, so the widget is hidden only when the flag says
    // it is on its way out.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (!m_presented)
            hide();
    });
    hide();
}

void CopiedToastOverlay::setTopInset(int inset)
{
    if (inset == m_topInset)
        return;
    m_topInset = inset;
    update();
}

void CopiedToastOverlay::setPresented(bool presented)
{
    // A repeated value changes nothing; in particular, a second true does not prolong the time on
    // screen.
    if (presented == m_presented)
        return;
    m_presented = presented;
    if (presented) {
        show();
        animateTo(1);
        // show() sends no show event when the widget is still visible from a closing animation, so
        // the timer is started here too. If showEvent() has just started one, this call replaces
        // it.
        scheduleDismiss();
    } else {
        cancelDismiss();
        animateTo(0);
    }
}

void CopiedToastOverlay::animateTo(double end)
{
    m_animation->stop();
    // Starting from the current progress lets a change of direction continue without a jump: a
    // toast called back at 0.4 runs from 0.4 to 1.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(end);
    m_animation->setDuration(end > 0 ? showMilliseconds : hideMilliseconds);
    m_animation->setEasingCurve(end > 0 ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    m_animation->start();
}

void CopiedToastOverlay::scheduleDismiss()
{
    cancelDismiss();
    m_dismissRunning = true;
    // The posted call can't be withdrawn, so it carries the generation it was made for. If it
    // holds 5 and a cancel has raised the counter to 6, it returns without touching the owner.
    const quint64 generation = m_dismissGeneration;
    Platform::mainScheduler().postAfter(dismissDelay, [self = QPointer(this), generation] {
        if (!self || !self->m_dismissRunning || self->m_dismissGeneration != generation)
            return;
        // Cleared before the owner is called, since that call may come straight back through
        // setPresented(false).
        self->m_dismissRunning = false;
        self->m_writeBack(false);
    });
}

void CopiedToastOverlay::cancelDismiss()
{
    m_dismissRunning = false;
    ++m_dismissGeneration;
}

void CopiedToastOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // When a panel is hidden and shown again with the toast still presented, hideEvent() has
    // dropped the timer; the toast gets a full new delay here.
    if (m_presented)
        scheduleDismiss();
}

void CopiedToastOverlay::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    cancelDismiss();
}

QFont CopiedToastOverlay::captionFont() const
{
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 10 / 13);
    font.setWeight(QFont::DemiBold);
    return font;
}

QRect CopiedToastOverlay::capsuleRect() const
{
    const QFontMetrics metrics(captionFont());
    const QSize size(metrics.horizontalAdvance(copiedText()) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding);
    // For a width of 300 and a capsule 76 wide, 276 is available and the capsule starts at 12 +
    // 100 = 112. A capsule wider than the space stays centred and reaches into the insets.
    const int available = std::max(0, width() - 2 * sideInset);
    return { sideInset + (available - size.width()) / 2, m_topInset, size.width(), size.height() };
}

const QImage& CopiedToastOverlay::shadow(QSize capsule)
{
    const int margin = int(shadowRadius * 2);
    const QSize size = capsule + QSize(2 * margin, 2 * margin);
    // The cached image is compared in device pixels, so a new caption font size or a move to a
    // screen with another scale rebuilds it.
    if (m_shadow.size() == size * devicePixelRatioF())
        return m_shadow;
    m_shadow = QImage(size * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    m_shadow.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the blur works on the same image.
        QPainter painter(&m_shadow);
        painter.scale(devicePixelRatioF(), devicePixelRatioF());
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = capsule.height() / 2.0;
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(margin, margin), capsule), radius, radius);
        painter.fillPath(path, QColor(0, 0, 0, int(0.18 * 255)));
    }
    ImageBlur::gaussianBlur(m_shadow, shadowRadius / 2 * devicePixelRatioF());
    // Set last because the painter above scales by itself; a ratio set before painting would scale
    // the shape twice.
    m_shadow.setDevicePixelRatio(devicePixelRatioF());
    return m_shadow;
}

void CopiedToastOverlay::paintEvent(QPaintEvent*)
{
    if (m_progress <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_progress);
    // With a top inset of 10 and a height of 28 the capsule ends at 38, so it is moved up by 38 at
    // the start, 19 at half progress and 0 at the end.
    QRect capsule = capsuleRect();
    // It slides down from above the panel's top edge.
    capsule.translate(0, -int((1 - m_progress) * (capsule.bottom() + 1)));
    const int margin = int(shadowRadius * 2);
    // Moving back by the margin lines the shadow up with the capsule; the offset then lowers it by
    // 4.
    painter.drawImage(capsule.topLeft() - QPoint(margin, margin - shadowOffset), shadow(capsule.size()));

    const bool dark = GlassStyle::isDark(palette());
    const qreal radius = capsule.height() / 2.0;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(capsule), radius, radius);
    // The regular material: a step lighter than the panel in a dark palette, near-white otherwise.
    QColor material = dark ? palette().color(QPalette::Window).lighter(150) : QColor(Qt::white);
    material.setAlphaF(0.94f);
    painter.fillPath(shape, material);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.1f);
    painter.setPen(QPen(border, 0.5));
    // Half of the 0.5 wide pen lies on either side of the path, so an inset of 0.25 keeps the
    // border within the capsule.
    const QRectF inside = QRectF(capsule).adjusted(0.25, 0.25, -0.25, -0.25);
    painter.drawRoundedRect(inside, inside.height() / 2, inside.height() / 2);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(captionFont());
    painter.drawText(capsule, Qt::AlignCenter, copiedText());
}
