#include "ClipboardImageState.h"

#include "Platform/ImageCodec.h"

namespace {

// Stores the value; true when observers must hear of it.
template<typename T>
bool store(std::optional<T>& slot, const std::optional<T>& value)
{
    const bool changed = slot != value;
    if (slot || value)
        slot = value;
    return changed;
}

} // namespace

std::optional<QImage> ClipboardImageState::mediumImage() const
{
    if (!m_mediumPNGData)
        return std::nullopt;
    const std::optional<QImage> decoded = ImageCodec::decode(*m_mediumPNGData);
    if (!decoded)
        return std::nullopt;
    // The PNG is the whole image's where the rendition's could not be encoded.
    return ImageCodec::scaledToFit(*decoded, mediumMaxDimension);
}

void ClipboardImageState::setMediumPNGData(const std::optional<QByteArray>& png)
{
    if (store(m_mediumPNGData, png))
        Q_EMIT mediumImageChanged();
}

void ClipboardImageState::setThumbnail(const std::optional<QImage>& image)
{
    if (store(m_thumbnail, image))
        Q_EMIT thumbnailChanged();
}
