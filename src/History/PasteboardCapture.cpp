#include "PasteboardCapture.h"

#include "Model/ClipboardImage.h"
#include "Platform/ImageCodec.h"
#include "Platform/Logging.h"
#include "Platform/Pasteboard.h"
#include "Platform/PasteboardType.h"

#include <QFileInfo>
#include <QUrl>

namespace PasteboardCapture {

namespace {

constexpr QLatin1String passwordManagerHint { "x-kde-passwordManagerHint" };

// The pasteboard's file URL when it parses and names a file with an image extension.
std::optional<QUrl> imageFileURL(const Pasteboard& pasteboard)
{
    const auto text = pasteboard.string(PasteboardType::fileURL);
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || !imageFileExtensions().contains(QFileInfo(url.path()).suffix().toLower()))
        return std::nullopt;
    return url;
}

// Only local files are read: a copied web address must not make us fetch anything.
std::optional<QImage> imageAt(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    return ImageCodec::decodeFile(url.toLocalFile());
}

std::optional<ClipboardItem> imageItem(const std::optional<QImage>& image)
{
    if (!image)
        return std::nullopt;
    return ClipboardItem(ClipboardImage::create(*image));
}

} // namespace

const QSet<QString>& imageFileExtensions()
{
    static const QSet<QString> extensions { "jpg", "jpeg", "png", "gif", "bmp", "tiff", "tif", "heic", "heif", "webp", "svg" };
    return extensions;
}

bool isConcealed(const Pasteboard& pasteboard)
{
    const auto hint = pasteboard.data(passwordManagerHint);
    return hint && hint->trimmed() == "secret";
}

std::optional<QImage> image(const Pasteboard& pasteboard)
{
    if (const auto url = imageFileURL(pasteboard)) {
        if (auto image = imageAt(*url))
            return image;
    }
    return pasteboard.image();
}

std::optional<ClipboardItem> item(const Pasteboard& pasteboard)
{
    if (imageFileURL(pasteboard)) {
        if (auto item = imageItem(image(pasteboard)))
            return item;
    }
    const auto text = pasteboard.string(PasteboardType::string);
    if (text && text->size() > maxTextCharacters) {
        qCInfo(lcHistory) << "A copied text of" << text->size() << "characters is above 16 MB and was not recorded";
        return std::nullopt;
    }
    if (text && !text->isEmpty())
        return ClipboardItem(*text, ClipboardRichText::create(pasteboard));
    return imageItem(image(pasteboard));
}

} // namespace PasteboardCapture
