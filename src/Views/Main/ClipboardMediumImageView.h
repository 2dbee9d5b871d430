#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

class ClipboardImage;
class ActivitySpinner;

// The larger picture of an image item: its medium rendition fitted to the width, loaded in the
// background from the start; a spinner until it arrives. The load finishes also when the view goes
// first. The view holds the decoded picture while it lives: the image keeps only its PNG.
class ClipboardMediumImageView : public QWidget {
    Q_OBJECT
public:
    explicit ClipboardMediumImageView(std::shared_ptr<ClipboardImage> image, QWidget* parent = nullptr);

    const std::shared_ptr<ClipboardImage>& image() const { return m_image; }
    bool hasPicture() const;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
    void pictureChanged();

    std::shared_ptr<ClipboardImage> m_image;
    QImage m_picture;
    ActivitySpinner* m_busy = nullptr;
};
