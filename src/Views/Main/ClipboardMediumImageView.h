#pragma once

#include <QWidget>
#include <memory>

class ClipboardImage;
class QProgressBar;

// The larger picture of an image item: its medium rendition fitted to the width, loaded in the
// background on first show; a busy indicator until it arrives.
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
    QProgressBar* m_busy = nullptr;
};
