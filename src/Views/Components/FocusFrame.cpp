/*
 * Draws a ring around the focused control from an overlay widget that filters the whole
 * application's events. Key and mouse presses switch a flag shared by all frames, focus changes
 * choose the target, and both end in refresh(), which turns flag and target into the rectangle
 * that paintEvent() strokes. The filter sees a key before the focused control does, so the flag is
 * already set when the focus moves.
 */
#include "FocusFrame.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

namespace {

const char* const areaProperty = "quorvelFocusFrameArea";
bool keyboardNavigating = false;

} // namespace

FocusFrame::FocusFrame(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("focusFrame"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

void FocusFrame::frameAround(QWidget* control, QWidget* area)
{
    // The pointer is stored bare, so the area has to live as long as the control can take the
    // focus.
    control->setProperty(areaProperty, QVariant::fromValue(static_cast<QObject*>(area)));
}

bool FocusFrame::isKeyboardNavigating() { return keyboardNavigating; }

bool FocusFrame::movesFocus(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_F6:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Menu:
        return true;
    default:
        return false;
    }
}

QWidget* FocusFrame::ringedWidget() const { return m_shown.isNull() ? nullptr : m_target.data(); }

QRect FocusFrame::ringRect() const { return m_shown; }

void FocusFrame::follow(QWidget* focus)
{
    // Focus outside the parent, or none at all, leaves no target, and refresh() then hides the
    // ring.
    m_target = nullptr;
    if (focus && isAncestorOf(focus))
        return;
    if (focus && parentWidget()->isAncestorOf(focus)) {
        const QVariant area = focus->property(areaProperty);
        auto* ringed = qobject_cast<QWidget*>(area.value<QObject*>());
        m_target = ringed ? ringed : focus;
    }
    refresh();
}

void FocusFrame::refresh()
{
    QRect wanted;
    if (keyboardNavigating && m_target && m_target->isVisible()) {
        // Parent coordinates are compared with this widget's own rect(), so the frame has to sit
        // at its parent's origin. With an outset of 2 + 1 = 3, a 100x20 control at (10, 10) gets a
        // 106x26 ring at (7, 7), cut where it would leave the frame.
        const QRect area(m_target->mapTo(parentWidget(), QPoint(0, 0)), m_target->size());
        const int outset = ringWidth + gap;
        wanted = area.adjusted(-outset, -outset, outset, outset).intersected(rect());
    }
    if (wanted == m_shown)
        return;
    // The old rectangle is repainted before it is overwritten, or the previous ring would stay on
    // screen.
    update(m_shown);
    m_shown = wanted;
    if (!m_shown.isNull()) {
        raise();
        update(m_shown);
    }
}

bool FocusFrame::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // Every frame looks again: the first to see the press sets the flag for all.
        if (movesFocus(static_cast<QKeyEvent*>(event)->key())) {
            keyboardNavigating = true;
            refresh();
        }
        break;
    case QEvent::MouseButtonPress:
        keyboardNavigating = false;
        refresh();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // The application's filter sees every widget: the ring follows its control when the control
        // or any widget holding it moves, resizes, shows or hides.
        if (keyboardNavigating && m_target && watched->isWidgetType()
            && (watched == m_target || static_cast<QWidget*>(watched)->isAncestorOf(m_target)))
            refresh();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusFrame::paintEvent(QPaintEvent*)
{
    if (m_shown.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), ringWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving the path in by half the width keeps the whole stroke
    // inside m_shown, the area that refresh() repaints.
    const qreal inset = ringWidth / 2.0;
    painter.drawRoundedRect(QRectF(m_shown).adjusted(inset, inset, -inset, -inset), cornerRadius, cornerRadius);
}
