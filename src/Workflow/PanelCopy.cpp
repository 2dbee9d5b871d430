/*
 * Puts plain text, text with its rich form, or a PNG image on the platform pasteboard. Each path
 * first tells the clipboard manager to keep the existing source on the next change and only then
 * writes, because the flag has to be set before the change it applies to.
 */
#include "PanelCopy.h"

#include "History/ClipboardManager.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Platform/Pasteboard.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"

namespace {

void writeItem(const PasteboardItem& item)
{
    ClipboardManager::shared().setShouldPreserveExistingSourceOnNextChange(true);
    Platform::pasteboard().writeItems({ item });
}

} // namespace

namespace PanelCopy {

void writePlainText(const QString& text)
{
    PasteboardItem item;
    item.setString(PasteboardType::string, text);
    writeItem(item);
}

void writeText(const QString& text, const std::optional<ClipboardRichText>& richText)
{
    std::optional<ClipboardRichText> rich;
    if (AppSettingsStore::shared().richTextSupportEnabled() && richText
        && richText->attributedString(text, std::nullopt, std::nullopt))
        rich = richText;
    ClipboardManager::shared().setShouldPreserveExistingSourceOnNextChange(true);
    ClipboardRichText::write(text, rich, Platform::pasteboard());
}

bool writeImage(const ClipboardImage& image)
{
    // Fetched before anything else happens: a failure here leaves no flag behind that would apply
    // to a later, unrelated change.
    const std::optional<QByteArray> png = image.pasteboardPNGData();
    if (!png)
        return false;
    PasteboardItem item;
    item.setData(PasteboardType::png, *png);
    writeItem(item);
    return true;
}

} // namespace PanelCopy
