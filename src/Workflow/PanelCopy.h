#pragma once

#include "Model/ClipboardRichText.h"

#include <QString>
#include <optional>

class ClipboardImage;

// The copies that the panels' buttons and menus make. The history records each under the source
// of the entry it came from, not under Quorvel. Main thread only.
namespace PanelCopy {

void writePlainText(const QString& text);
// The text with its rich form, while rich text is on and that form renders this text.
void writeText(const QString& text, const std::optional<ClipboardRichText>& richText);
// The image as PNG: its file's bytes, when they are a whole PNG, else its medium rendition's.
// False, writing nothing, when there is neither.
bool writeImage(const ClipboardImage& image);

} // namespace PanelCopy
