#pragma once

#include <QWidget>
#include <memory>

class ActivitySpinner;
class ClipboardImage;

// The picture of an image item in a history row: its thumbnail fitted into the width and at most
// 60 high with rounded corners, or, until the thumbnail has loaded, a grey rounded placeholder
// with a small spinner. The first show starts the load in the background; the picture follows the
// image's state by itself.
class ClipboardThumbnailView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumHeight = 60;
    static constexpr int placeholderMinimumHeight = 36;
    static constexpr qreal cornerRadius = 4;
    static constexpr qreal spinnerScale = 0.6;

    explicit ClipboardThumbnailView(std::shared_ptr<ClipboardImage> image, QWidget* parent = nullptr);

    const std::shared_ptr<ClipboardImage>& image() const { return m_image; }
    // Another image; its thumbnail loads when it lives in another file.
    void setImage(std::shared_ptr<ClipboardImage> image);
    bool hasPicture() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void observe();
    void pictureChanged();
    void loadIfShown();

    std::shared_ptr<ClipboardImage> m_image;
    ActivitySpinner* m_spinner;
    QMetaObject::Connection m_observation;
};
