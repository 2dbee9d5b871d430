/*
 * Shows a picture across the full width of its view, with a spinner in its place until one is
 * there. The constructor subscribes to the image's state, takes over what that state already
 * holds, and asks for a load only if this gave no picture. Each later change of the state runs the
 * same path: copy the picture, switch the spinner, fit the height, repaint.
 */
#include "ClipboardMediumImageView.h"

#include "Model/ClipboardImage.h"
#include "Views/Components/ActivitySpinner.h"

#include <QPainter>
#include <QVBoxLayout>

ClipboardMediumImageView::ClipboardMediumImageView(std::shared_ptr<ClipboardImage> image, QWidget* parent)
    : QWidget(parent)
    , m_image(std::move(image))
    , m_busy(new ActivitySpinner(1.0, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_busy, 0, Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&m_image->state(), &ClipboardImageState::mediumImageChanged, this, &ClipboardMediumImageView::pictureChanged);
    pictureChanged();
    // The load finishes and fills the image's state even when this view is gone by then.
    if (!hasPicture())
        m_image->startMediumLoadIfNeeded();
}

bool ClipboardMediumImageView::hasPicture() const
{
    return !m_picture.isNull();
}

int ClipboardMediumImageView::heightForWidth(int width) const
{
    if (!hasPicture())
        return 60;
    const QSizeF size = m_picture.deviceIndependentSize();
    // A 400 × 300 picture at width 200 gives 200 * 300 / 400 = 150. The divisor is at least 1, so
    // a zero width cannot divide.
    return qRound(width * size.height() / std::max(1.0, size.width()));
}

QSize ClipboardMediumImageView::sizeHint() const
{
    if (!hasPicture())
        return { 200, 60 };
    const QSize size = m_picture.deviceIndependentSize().toSize();
    return size.boundedTo({ 400, 400 });
}

void ClipboardMediumImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

// The picture fills the width at its aspect ratio; the height follows the width.
void ClipboardMediumImageView::fitHeight()
{
    const int wanted = heightForWidth(width());
    // The test ends a loop: setFixedHeight() can cause another resize event, which calls this
    // method again.
    if (height() != wanted || minimumHeight() != wanted)
        setFixedHeight(wanted);
}

void ClipboardMediumImageView::paintEvent(QPaintEvent*)
{
    if (!hasPicture())
        return;
    QSizeF fitted = m_picture.deviceIndependentSize().scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture);
}

void ClipboardMediumImageView::pictureChanged()
{
    m_picture = m_image->state().mediumImage().value_or(QImage());
    m_busy->setVisible(!hasPicture());
    fitHeight();
    update();
}
