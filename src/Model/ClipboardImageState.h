#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <optional>

// The renditions of a clipboard image that views show; they redraw when a rendition arrives.
// The medium rendition is kept as its PNG and decoded at each read: a decoded one takes about ten
// times the memory, so views keep the picture only while they show it. Main thread only.
class ClipboardImageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QImage> mediumImage READ mediumImage NOTIFY mediumImageChanged)
    Q_PROPERTY(std::optional<QImage> thumbnail READ thumbnail NOTIFY thumbnailChanged)
public:
    static constexpr double mediumMaxDimension = 1024;

    using QObject::QObject;

    // Decoded from the PNG, no larger than the medium size; nothing when there is no PNG or it
    // does not decode.
    std::optional<QImage> mediumImage() const;
    const std::optional<QByteArray>& mediumPNGData() const { return m_mediumPNGData; }
    std::optional<QImage> thumbnail() const { return m_thumbnail; }

    // Equal data replaces the current one without a signal; nothing over nothing does nothing.
    void setMediumPNGData(const std::optional<QByteArray>& png);
    void setThumbnail(const std::optional<QImage>& image);
    // Lets the medium PNG go without a signal: views keep the picture they show, and the next
    // read loads it again.
    void dropMediumPNGData() { m_mediumPNGData.reset(); }

Q_SIGNALS:
    void mediumImageChanged();
    void thumbnailChanged();

private:
    std::optional<QByteArray> m_mediumPNGData;
    std::optional<QImage> m_thumbnail;
};
