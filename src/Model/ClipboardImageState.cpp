#include "ClipboardImageState.h"

namespace {

// Stores the image; true when observers must hear of it.
bool store(std::optional<QImage>& slot, const std::optional<QImage>& image)
{
    const bool changed = slot != image;
    if (slot || image)
        slot = image;
    return changed;
}

} // namespace

void ClipboardImageState::setMediumImage(const std::optional<QImage>& image)
{
    if (store(m_mediumImage, image))
        Q_EMIT mediumImageChanged();
}

void ClipboardImageState::setThumbnail(const std::optional<QImage>& image)
{
    if (store(m_thumbnail, image))
        Q_EMIT thumbnailChanged();
}
