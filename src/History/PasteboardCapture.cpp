/*
 * Decides which single history entry a copy becomes. read() looks for a local image file and for
 * plain text first, and turns to image data only when neither is usable. It looks up no setting
 * itself: the caller takes Settings::current() on the main thread and hands it over. read() does
 * not consult isConcealed(), so a caller has to ask that separately.
 */
#include "PasteboardCapture.h"

#include "Model/AppSettingsStore.h"
#include "Platform/ImageCodec.h"
#include "Platform/Logging.h"
#include "Platform/PasteboardContents.h"
#include "Platform/PasteboardType.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QUrl>

namespace PasteboardCapture {

namespace {

constexpr QLatin1String passwordManagerHint { "x-kde-passwordManagerHint" };

// The pasteboard's file URL when it parses and names a file with an image extension.
std::optional<QUrl> imageFileURL(const PasteboardContents& pasteboard)
{
    const auto text = pasteboard.string(PasteboardType::fileURL);
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    // suffix() is what follows the last dot, lower-cased to match the set: "/a/Photo.JPG" gives
    // "jpg" and passes.
    if (!url.isValid() || !imageFileExtensions().contains(QFileInfo(url.path()).suffix().toLower()))
        return std::nullopt;
    return url;
}

} // namespace

const QSet<QString>& imageFileExtensions()
{
    static const QSet<QString> extensions { "jpg", "jpeg", "png", "gif", "bmp", "tiff", "tif", "heic", "heif", "webp", "svg" };
    return extensions;
}

bool isConcealed(const PasteboardContents& pasteboard)
{
    if (!pasteboard.hasType(passwordManagerHint))
        return false;
    // A hint that is offered but not given in time may well say "secret": the copy is passed over.
    const auto hint = pasteboard.data(passwordManagerHint);
    // Trimming lets "secret" followed by a newline count too; any other value leaves the copy
    // unconcealed.
    return !hint || hint->trimmed() == "secret";
}

Settings Settings::current()
{
    return { AppSettingsStore::shared().richTextSupportEnabled(), QGuiApplication::palette().color(QPalette::Text) };
}

Reading read(const PasteboardContents& pasteboard, const Settings& settings)
{
    // Only local files are read: a copied web address must not make us fetch anything.
    std::optional<QString> imagePath;
    if (const auto url = imageFileURL(pasteboard); url && url->isLocalFile() && ImageCodec::announcesImageFile(url->toLocalFile()))
        imagePath = url->toLocalFile();
    auto text = pasteboard.string(PasteboardType::string);
    // An empty string counts as no text, so that image data can still be tried below.
    if (text && text->isEmpty()) {
        text.reset();
    } else if (text && text->size() > maxTextCharacters) {
        // Without an image file, an oversized text ends the read here, before image data is
        // considered. With one, only the text is dropped and the file is still recorded.
        if (!imagePath) {
            qCInfo(lcHistory).noquote() << QStringLiteral("A copied text was not recorded: it has %1 UTF-16 characters, more than the limit of %2.")
                                                   .arg(text->size())
                                                   .arg(maxTextCharacters);
            return { std::nullopt, text->size() };
        }
        text.reset();
    }
    if (imagePath || text) {
        // Rich text only accompanies a plain text that was kept.
        auto richText = text && settings.richText ? ClipboardRichText::readOnAnyThread(pasteboard) : std::nullopt;
        return { CapturedCopy(imagePath, text, std::move(richText), nullptr, settings.textColour) };
    }
    if (auto reader = pasteboard.imageDataReader())
        return { CapturedCopy(std::nullopt, std::nullopt, std::nullopt, std::move(reader), settings.textColour) };
    return {};
}

} // namespace PasteboardCapture
