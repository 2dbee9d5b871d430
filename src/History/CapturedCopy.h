#pragma once

#include "Model/ClipboardImage.h"
#include "Model/ClipboardItem.h"
#include "Platform/PasteboardContents.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <optional>

// A copy as read from the pasteboard, before the slow work that makes its entry: decoding,
// encoding, hashing and writing an image, reading rich text, hashing a long text. It is read
// without any of that (PasteboardCapture::read; on a worker when another program's contents may
// keep it waiting), prepared on any thread, and turned into its entry on the main thread. Image
// data is read where the copy is prepared: another program's image can take a while to arrive.
class CapturedCopy {
public:
    // An image file to decode, else the text with its rich flavours as read, else image data to
    // read and decode. The text also stands in for an image file that does not decode. Rich text
    // without a colour of its own is frozen to `textColour`.
    CapturedCopy(std::optional<QString> imagePath, std::optional<QString> text,
                 std::optional<ClipboardRichText> richText, PasteboardContents::DataReader imageData, QColor textColour);

    // Texts longer than this are hashed for the look-up of an equal entry while being prepared.
    static constexpr qsizetype longTextCharacters = 64 * 1024;

    // Whether prepared() has work to do, which the main thread should not wait for.
    bool needsPreparation() const;
    // The copy with its work done. Any thread.
    CapturedCopy prepared() const;
    // The entry; none when an image did not decode and there is no text. Main thread.
    std::optional<ClipboardItem> item() const;

private:
    // The image data decoded; else `whyNot` says why not.
    std::optional<QImage> decodedImageData(QString* whyNot) const;

    std::optional<QString> m_imagePath;
    PasteboardContents::DataReader m_imageData;
    std::optional<QString> m_text;
    std::optional<ClipboardRichText> m_richText;
    QColor m_textColour;
    // Set by prepared().
    std::optional<ClipboardImage::Encoded> m_image;
    std::optional<ClipboardItem> m_textItem;
};
