/*
 * Shows an image's thumbnail, or a rounded placeholder with a spinner until there is one. Loading
 * is requested only while the widget is visible, and the image's state signals when its thumbnail
 * changes. That signal leads to one update step that switches the spinner, the height limits, the
 * layout and the painting together, so these follow the same test for a picture.
 */
#include "ClipboardThumbnailView.h"

#include "ActivitySpinner.h"
#include "GlassStyle.h"
#include "Model/ClipboardImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

ClipboardThumbnailView::ClipboardThumbnailView(std::shared_ptr<ClipboardImage> image, QWidget* parent)
    : QWidget(parent)
    , m_image(std::move(image))
    , m_spinner(new ActivitySpinner(spinnerScale, this))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts call heightForWidth() only when the policy says so.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    observe();
}

void ClipboardThumbnailView::setImage(std::shared_ptr<ClipboardImage> image)
{
    if (image == m_image)
        return;
    // Must be compared before the member is replaced. Another object for the same file is observed
    // but starts no load here.
    const bool otherFile = image->diskURL() != m_image->diskURL();
    m_image = std::move(image);
    observe();
    if (otherFile)
        loadIfShown();
}

void ClipboardThumbnailView::observe()
{
    // Without this the previous image would go on triggering updates of this view.
    disconnect(m_observation);
    m_observation = connect(&m_image->state(), &ClipboardImageState::thumbnailChanged, this,
                            &ClipboardThumbnailView::pictureChanged);
    // The new image may already have its thumbnail, in which case no signal need follow.
    pictureChanged();
}

bool ClipboardThumbnailView::hasPicture() const
{
    const std::optional<QImage> picture = m_image->state().thumbnail();
    // A thumbnail that is present but null counts as no picture, so the placeholder stays.
    return picture && !picture->isNull();
}

int ClipboardThumbnailView::heightForWidth(int width) const
{
    if (!hasPicture())
        return maximumHeight;
    const QSizeF size = m_image->state().thumbnail()->deviceIndependentSize();
    // A 400 by 300 picture at width 200 asks for a height of 150, unless the maximum is lower. The
    // divisor is kept at 1 or more so that a zero width cannot divide.
    return std::min(maximumHeight, qCeil(width * size.height() / std::max(1.0, size.width())));
}

QSize ClipboardThumbnailView::sizeHint() const
{
    if (!hasPicture())
        return { 120, maximumHeight };
    const QSizeF size = m_image->state().thumbnail()->deviceIndependentSize();
    // The width bound is so generous that the height normally decides: a picture twice as wide as
    // high asks for twice the maximum height as its width.
    return size.scaled(QSizeF(10000, maximumHeight), Qt::KeepAspectRatio).toSize();
}

void ClipboardThumbnailView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    loadIfShown();
}

void ClipboardThumbnailView::loadIfShown()
{
    if (isVisible())
        m_image->loadThumbnailIfNeeded();
}

void ClipboardThumbnailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void ClipboardThumbnailView::pictureChanged()
{
    const bool picture = hasPicture();
    m_spinner->setVisible(!picture);
    // The placeholder has no content to give it height, so it needs a minimum; a picture may
    // shrink freely.
    setMinimumHeight(picture ? 0 : placeholderMinimumHeight);
    setMaximumHeight(maximumHeight);
    updateGeometry();
    update();
}

void ClipboardThumbnailView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!hasPicture()) {
        QPainterPath placeholder;
        placeholder.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(placeholder, GlassStyle::secondaryColor(palette(), 0.15));
        return;
    }
    const QImage picture = *m_image->state().thumbnail();
    const QSizeF fitted = picture.deviceIndependentSize().scaled(QSizeF(size()), Qt::KeepAspectRatio);
    // Centres the fitted picture: a square one in a 200 by 100 view is drawn 100 by 100, starting
    // at x 50.
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    QPainterPath clip;
    // The clip follows the picture's own rectangle, so its corners are rounded even when it does
    // not fill the view.
    clip.addRoundedRect(target, cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture);
}
