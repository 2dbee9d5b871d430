/*
 * Lays a half-transparent black sheet over its parent widget while a model activity is set. An
 * event filter on the parent keeps the size equal, and setActivity() shows, raises or hides it.
 */
#include "ModelActivityOverlay.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

ModelActivityOverlay::ModelActivityOverlay(QWidget* covered)
    : QWidget(covered)
    , m_panelLayout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("modelActivityOverlay"));
    m_panelLayout->setAlignment(Qt::AlignCenter);
    covered->installEventFilter(this);
    setGeometry(covered->rect());
    hide();
}

void ModelActivityOverlay::setActivity(ContentViewLayout::ModelActivity activity)
{
    m_activity = activity;
    setVisible(activity != ContentViewLayout::ModelActivity::none);
    if (isVisible())
        raise();
}

bool ModelActivityOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // Only the size needs following, because a child widget already moves with its parent.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ModelActivityOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor dim(Qt::black);
    dim.setAlphaF(0.4);
    painter.fillRect(rect(), dim);
}
