#pragma once

#include <QImage>
#include <QObject>
#include <optional>

// The renditions of a clipboard image that views show; they redraw when a rendition arrives.
// Main thread only.
class ClipboardImageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QImage> mediumImage READ mediumImage NOTIFY mediumImageChanged)
    Q_PROPERTY(std::optional<QImage> thumbnail READ thumbnail NOTIFY thumbnailChanged)
public:
    using QObject::QObject;

    std::optional<QImage> mediumImage() const { return m_mediumImage; }
    std::optional<QImage> thumbnail() const { return m_thumbnail; }

    // An equal image replaces the current one without a signal; nothing over nothing does nothing.
    void setMediumImage(const std::optional<QImage>& image);
    void setThumbnail(const std::optional<QImage>& image);

Q_SIGNALS:
    void mediumImageChanged();
    void thumbnailChanged();

private:
    std::optional<QImage> m_mediumImage;
    std::optional<QImage> m_thumbnail;
};
