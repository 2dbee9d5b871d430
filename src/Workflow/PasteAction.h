#pragma once

#include "Model/ClipboardItem.h"
#include "Model/ClipboardRichText.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

class Pasteboard;

// One paste of a sequence: a text with its optional rich flavours, or a PNG image.
class PasteAction {
public:
    // The PNG bytes of image items, by their position in the pasted list.
    using ImageData = QHash<int, QByteArray>;
    // The image files of a list: position and local path of every image item that has a file.
    using ImageFiles = std::vector<std::pair<int, QString>>;

    static constexpr std::chrono::milliseconds pauseAfterText { 40 };
    static constexpr std::chrono::milliseconds pauseAfterImage { 150 };

    static PasteAction text(const QString& text, const std::optional<ClipboardRichText>& richText);
    static PasteAction image(const QByteArray& png);

    // The pastes of `items` in order: each run of texts joined by line feeds into one paste (its
    // rich text dropped with `asPlainText`), each image with data a paste of its own. An image
    // without data is left out but still ends the run before it.
    static std::vector<PasteAction> plan(const std::vector<ClipboardItem>& items, const ImageData& images, bool asPlainText);
    static ImageFiles imageFiles(const std::vector<ClipboardItem>& items);
    // Reads every file whole; one that cannot be read is left out. Any thread.
    static ImageData readImageFiles(const ImageFiles& files);

    bool isImage() const { return m_png.has_value(); }
    const QString& text() const { return m_text; }
    const std::optional<ClipboardRichText>& richText() const { return m_richText; }
    const std::optional<QByteArray>& png() const { return m_png; }
    // Replaces the pasteboard's contents with this paste's in one write; the pasteboard's answer.
    bool write(Pasteboard& pasteboard) const;
    // How long the next paste of the sequence waits after this one.
    std::chrono::milliseconds pause() const { return isImage() ? pauseAfterImage : pauseAfterText; }

    friend bool operator==(const PasteAction&, const PasteAction&) = default;

private:
    PasteAction() = default;

    QString m_text;
    std::optional<ClipboardRichText> m_richText;
    std::optional<QByteArray> m_png;
};
