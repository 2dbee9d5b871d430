/*
 * Carries a copy from its raw pasteboard form to a history entry. prepared() works on a duplicate
 * of the object and leaves there either an encoded image or a finished text item, and item() then
 * only hands out that result. A short plain text skips the first step, because item() can build
 * its entry directly.
 */
#include "CapturedCopy.h"

#include "Platform/ImageCodec.h"
#include "Platform/Logging.h"

CapturedCopy::CapturedCopy(std::optional<QString> imagePath, std::optional<QString> text,
                           std::optional<ClipboardRichText> richText, PasteboardContents::DataReader imageData, QColor textColour)
    : m_imagePath(std::move(imagePath))
    , m_imageData(std::move(imageData))
    , m_text(std::move(text))
    , m_richText(std::move(richText))
    , m_textColour(textColour)
{
}

bool CapturedCopy::needsPreparation() const
{
    if (m_image || m_textItem)
        return false;
    // A text of exactly 65536 characters needs no preparation, one of 65537 does.
    return m_imagePath || m_imageData || m_richText || (m_text && m_text->size() > longTextCharacters);
}

CapturedCopy CapturedCopy::prepared() const
{
    CapturedCopy result = *this;
    result.m_imagePath.reset();
    result.m_imageData = nullptr;
    QString whyNot;
    // An image file shuts out the image data: when the file does not decode, the data is not tried
    // and the text is next.
    const auto picture = m_imagePath ? ImageCodec::decodeFile(*m_imagePath, &whyNot) : decodedImageData(&whyNot);
    if (picture) {
        result.m_image = ClipboardImage::encode(*picture);
        return result;
    }
    if (!m_text) {
        if (m_imagePath || m_imageData)
            qCInfo(lcHistory).noquote() << QStringLiteral("A copied image was not recorded: %1.").arg(whyNot);
        return result;
    }
    std::optional<ClipboardRichText> richText = m_richText;
    if (richText) {
        if (auto normalized = richText->normalized(m_text, m_textColour))
            richText = std::move(normalized);
    }
    result.m_textItem = ClipboardItem(*m_text, richText);
    result.m_textItem->canonicalTextHash();
    return result;
}

std::optional<QImage> CapturedCopy::decodedImageData(QString* whyNot) const
{
    if (!m_imageData)
        return std::nullopt;
    const auto bytes = m_imageData();
    if (!bytes) {
        *whyNot = QStringLiteral("its program did not hand it over");
        return std::nullopt;
    }
    return ImageCodec::decode(*bytes, whyNot);
}

std::optional<ClipboardItem> CapturedCopy::item() const
{
    if (m_image)
        return ClipboardItem(ClipboardImage::create(*m_image));
    if (m_textItem)
        return m_textItem;
    // A text still paired with an undecoded image file gives no entry here.
    if (m_text && !m_imagePath)
        return ClipboardItem(*m_text, m_richText);
    return std::nullopt;
}
