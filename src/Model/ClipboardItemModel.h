#pragma once

#include "ClipboardImage.h"
#include "ClipboardItem.h"
#include "ClipboardRichText.h"
#include "ClipboardSourceContext.h"
#include "Platform/Clock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

// The stored form of one clipboard-history entry: a text with its rich flavours or an image file
// in the image cache, with its date, pin, note and source context. A plain value: the model store
// keeps it under the same attribute names (schemaMetadata). On load it corrects itself and reports
// whether it changed, so the loader saves once and deletes records that hold nothing restorable.
struct ClipboardItemModel {
    QUuid id;
    // Absent when the store holds a value that is not a finite time; `sanitize` repairs it.
    std::optional<TimePoint> date;
    bool isPinned = false;
    QString type;
    std::optional<QString> textContent;
    std::optional<QByteArray> textRTFData;
    std::optional<QByteArray> textRTFDData;
    std::optional<QByteArray> textHTMLData;
    std::optional<QString> noteText;
    std::optional<QString> sourceAppName;
    std::optional<QString> sourceBundleIdentifier;
    std::optional<QString> sourceBundlePath;
    std::optional<QString> sourceWindowTitle;
    std::optional<QString> sourceURLString;
    std::optional<QString> sourceDocument;
    std::optional<QString> sourceElementRole;
    std::optional<QString> sourceElementTitle;
    std::optional<QString> sourceElementDescription;
    std::optional<QStringList> sourcePasteboardTypes;
    std::optional<QString> imageDiskPath;
    std::optional<QByteArray> imageThumbnailData;
    std::optional<QString> imageSHA256;
    std::optional<QString> imageRecognizedText;
    std::optional<QStringList> imageDetectedLabels;

    ClipboardItemModel() = default;
    // A new record of a captured entry; its source attributes come from `sourceContext`.
    ClipboardItemModel(const ClipboardItem& item, const std::optional<ClipboardSourceContext>& sourceContext,
        TimePoint date);

    struct Restored {
        std::optional<ClipboardItem> item;
        bool changed = false;
    };

    static constexpr const char* textType = "text";
    static constexpr const char* imageType = "image";
    static constexpr int maxDetectedLabels = 50;

    // The 24 attribute names in declaration order, as the store names them.
    static const QStringList& schemaMetadata();

    // The normalised source context of the source attributes, absent when they hold nothing.
    std::optional<ClipboardSourceContext> sourceContext() const;
    // Writes the ten source attributes from `context`; an absent or empty context clears them.
    void applySourceContext(const std::optional<ClipboardSourceContext>& context);

    // The entry of a loaded record, after correcting its attributes and bringing its kind in line
    // with what it holds. No entry when it holds neither a text nor an image file of the cache
    // (ImageCacheFile), unless it is a pinned or noted image, which stays (its file may come back;
    // views show a placeholder meanwhile): the loader deletes such records, and saves once when
    // any record changed. Reads no file.
    Restored toClipboardItem();
    // The entry by content alone: the text when there is one, else the image when its file is one
    // of the cache.
    Restored inferItemFromContent();

    // Corrects the attributes of a loaded record; true when it wrote any.
    bool sanitize();
    // Rewrites the source attributes in their normalised form; true when any of them changed.
    bool normalizeSourceAttributes();

    // The image of a record whose file is one of the cache (or, with evenWithoutFile, that names
    // any file), with the stored hash, text, labels and thumbnail; its renditions load from the
    // file when first needed. Null otherwise.
    std::shared_ptr<ClipboardImage> restoredImage(bool evenWithoutFile = false) const;
    // A pinned or noted image record is kept when its file is missing.
    bool keepsMissingImage() const;

    std::optional<ClipboardRichText> storedRichText() const;
    // Rich-data attributes of zero bytes become absent; true when any did.
    bool removeEmptyRichTextData();
    // All three rich-data attributes become absent; true when any was present.
    bool clearRichTextData();
    bool hasImageAttributes() const;
    // The five image attributes become absent. The image file stays where it is.
    void clearImageAttributes();

    bool operator==(const ClipboardItemModel&) const = default;
};

size_t qHash(const ClipboardItemModel& item, size_t seed = 0);
