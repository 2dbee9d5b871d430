/*
 * Converts between a clipboard entry in use and the flat record that describes it, where each kind
 * of data is an optional attribute. The constructor fills a record from an entry and its source
 * context. The way back, `toClipboardItem`, also repairs the record in place: it sanitizes the
 * attributes, rebuilds the entry its type names, and otherwise infers one from the content that is
 * there. Steps that alter the record report it, and these reports are joined into the `changed`
 * flag returned with the entry.
 */
#include "ClipboardItemModel.h"

#include "ImageCacheFile.h"

#include "Platform/ImageCodec.h"
#include "Platform/Platform.h"

namespace {

// Pairs a record attribute with the context field it mirrors. Reading, writing and comparing all
// walk the one table below, so a text field added there takes part in all three. The pasteboard
// types are a list and are handled beside it each time.
struct SourceAttribute {
    std::optional<QString> ClipboardItemModel::*attribute;
    std::optional<QString> ClipboardSourceContext::*field;
};

constexpr SourceAttribute sourceAttributes[] = {
    { &ClipboardItemModel::sourceAppName, &ClipboardSourceContext::appName },
    { &ClipboardItemModel::sourceBundleIdentifier, &ClipboardSourceContext::bundleIdentifier },
    { &ClipboardItemModel::sourceBundlePath, &ClipboardSourceContext::bundlePath },
    { &ClipboardItemModel::sourceWindowTitle, &ClipboardSourceContext::windowTitle },
    { &ClipboardItemModel::sourceURLString, &ClipboardSourceContext::sourceURLString },
    { &ClipboardItemModel::sourceDocument, &ClipboardSourceContext::document },
    { &ClipboardItemModel::sourceElementRole, &ClipboardSourceContext::elementRole },
    { &ClipboardItemModel::sourceElementTitle, &ClipboardSourceContext::elementTitle },
    { &ClipboardItemModel::sourceElementDescription, &ClipboardSourceContext::elementDescription },
};

// A copy of the source attributes, needed because normalizing overwrites them before the two
// states can be compared.
struct SourceSnapshot {
    std::vector<std::optional<QString>> texts;
    std::optional<QStringList> types;
    bool operator==(const SourceSnapshot&) const = default;
};

SourceSnapshot snapshot(const ClipboardItemModel& model)
{
    SourceSnapshot result { {}, model.sourcePasteboardTypes };
    for (const auto& source : sourceAttributes)
        result.texts.push_back(model.*source.attribute);
    return result;
}

// Trims, drops empty labels and keeps the first ones; an empty result is absent.
std::optional<QStringList> cleanedLabels(const std::optional<QStringList>& labels)
{
    QStringList result;
    for (const QString& label : labels.value_or(QStringList())) {
        const QString trimmed = label.trimmed();
        if (!trimmed.isEmpty())
            result << trimmed;
        // Counts kept labels, so blank ones do not use up places.
        if (result.size() == ClipboardItemModel::maxDetectedLabels)
            break;
    }
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

// Two absent values count as equal, so clearing an attribute that is already absent reports no
// change.
template<typename T>
bool assignIfDifferent(std::optional<T>& attribute, const std::optional<T>& value)
{
    if (attribute == value)
        return false;
    attribute = value;
    return true;
}

} // namespace

ClipboardItemModel::ClipboardItemModel(const ClipboardItem& item,
    const std::optional<ClipboardSourceContext>& sourceContext, TimePoint date)
    : id(QUuid::createUuid())
    , date(date)
{
    if (item.isText()) {
        type = QLatin1String(textType);
        textContent = item.text();
        if (const auto& richText = item.richText()) {
            textRTFData = richText->rtfData();
            textRTFDData = richText->rtfdData();
            textHTMLData = richText->htmlData();
        }
    } else {
        // An image entry must hold an image here: the pointer is used without a test.
        const auto& image = item.image();
        type = QLatin1String(imageType);
        // Without a file the path stays absent, while the hash, text and labels are still
        // recorded.
        if (const auto& url = image->diskURL())
            imageDiskPath = url->toLocalFile();
        imageSHA256 = image->sha256();
        imageRecognizedText = image->recognizedText();
        imageDetectedLabels = image->detectedLabels();
    }
    applySourceContext(sourceContext);
}

// The names are literals, not derived from the members, so an attribute added to the class must be
// added here by hand. The list is built at the first call and lives on, so the reference stays
// valid.
const QStringList& ClipboardItemModel::schemaMetadata()
{
    static const QStringList names {
        QStringLiteral("id"), QStringLiteral("date"), QStringLiteral("isPinned"), QStringLiteral("type"),
        QStringLiteral("textContent"), QStringLiteral("textRTFData"), QStringLiteral("textRTFDData"),
        QStringLiteral("textHTMLData"), QStringLiteral("noteText"), QStringLiteral("sourceAppName"),
        QStringLiteral("sourceBundleIdentifier"), QStringLiteral("sourceBundlePath"),
        QStringLiteral("sourceWindowTitle"), QStringLiteral("sourceURLString"), QStringLiteral("sourceDocument"),
        QStringLiteral("sourceElementRole"), QStringLiteral("sourceElementTitle"),
        QStringLiteral("sourceElementDescription"), QStringLiteral("sourcePasteboardTypes"),
        QStringLiteral("imageDiskPath"), QStringLiteral("imageThumbnailData"), QStringLiteral("imageSHA256"),
        QStringLiteral("imageRecognizedText"), QStringLiteral("imageDetectedLabels"),
    };
    return names;
}

// Normalizes a copy and leaves the record as it is; `normalizeSourceAttributes` is what writes the
// result back.
std::optional<ClipboardSourceContext> ClipboardItemModel::sourceContext() const
{
    ClipboardSourceContext stored;
    for (const auto& source : sourceAttributes)
        stored.*source.field = this->*source.attribute;
    stored.pasteboardTypes = sourcePasteboardTypes.value_or(QStringList());
    ClipboardSourceContext context = stored.normalizedContext();
    if (context.isEmpty())
        return std::nullopt;
    return context;
}

// Replaces the whole context and merges nothing: a missing or empty one clears every source
// attribute. An empty list of types is stored as absent, which `sourceContext` reads back as an
// empty list, so the round trip is stable.
void ClipboardItemModel::applySourceContext(const std::optional<ClipboardSourceContext>& context)
{
    const bool empty = !context || context->isEmpty();
    for (const auto& source : sourceAttributes)
        this->*source.attribute = empty ? std::nullopt : (*context).*source.field;
    if (empty || context->pasteboardTypes.isEmpty())
        sourcePasteboardTypes = std::nullopt;
    else
        sourcePasteboardTypes = context->pasteboardTypes;
}

ClipboardItemModel::Restored ClipboardItemModel::toClipboardItem()
{
    // Each helper runs before its result joins the flag: the repairs must happen either way.
    bool changed = sanitize();
    // Tests presence, not length: an empty string is still a text entry. A text record without
    // text goes on to the inference below.
    if (type == QLatin1String(textType) && textContent) {
        const bool removedEmptyData = removeEmptyRichTextData();
        if (hasImageAttributes()) {
            clearImageAttributes();
            changed = true;
        } else {
            changed = changed || removedEmptyData;
        }
        return { ClipboardItem(*textContent, storedRichText()), changed };
    }
    if (type == QLatin1String(imageType)) {
        // An image that cannot be restored does not end the attempt: the record may still hold
        // text to infer an entry from.
        if (auto image = restoredImage(keepsMissingImage())) {
            if (textContent) {
                textContent = std::nullopt;
                changed = true;
            }
            const bool clearedRichData = clearRichTextData();
            return { ClipboardItem(std::move(image)), clearedRichData || changed };
        }
    }
    Restored inferred = inferItemFromContent();
    // Keeps the report of repairs made by `sanitize` even when no entry could be inferred.
    inferred.changed = inferred.changed || changed;
    return inferred;
}

// Text wins over an image when both are present. An image record whose file is unusable but which
// has text thus becomes a text entry and loses its image attributes. With neither, the type stays
// as it was and the result carries no entry.
ClipboardItemModel::Restored ClipboardItemModel::inferItemFromContent()
{
    if (textContent) {
        type = QLatin1String(textType);
        clearImageAttributes();
        // Must precede `storedRichText`, which reads the same three attributes.
        removeEmptyRichTextData();
        return { ClipboardItem(*textContent, storedRichText()), true };
    }
    if (auto image = restoredImage()) {
        type = QLatin1String(imageType);
        clearRichTextData();
        return { ClipboardItem(std::move(image)), true };
    }
    return {};
}

bool ClipboardItemModel::sanitize()
{
    // Every step runs, whatever the earlier ones reported.
    bool changed = false;
    const QString cleanType = type.trimmed().toLower();
    if (cleanType != type) {
        type = cleanType;
        changed = true;
    }
    if (!date) {
        date = Platform::clock().now();
        changed = true;
    }
    // Only a blank note is dropped; others keep their surrounding spaces. This comes before
    // `keepsMissingImage` is asked, so a note of mere spaces does not keep an entry whose file is
    // gone.
    if (noteText && noteText->trimmed().isEmpty()) {
        noteText = std::nullopt;
        changed = true;
    }
    if (normalizeSourceAttributes())
        changed = true;
    if (imageDiskPath) {
        const QString trimmed = imageDiskPath->trimmed();
        if (assignIfDifferent(imageDiskPath, trimmed.isEmpty() ? std::nullopt : std::optional(trimmed)))
            changed = true;
    }
    // For example " cat ", "" and "dog" become "cat" and "dog". An empty list, as a capture
    // without labels stores it, becomes absent and counts as a change.
    if (assignIfDifferent(imageDetectedLabels, cleanedLabels(imageDetectedLabels)))
        changed = true;
    if (imageRecognizedText) {
        const QString trimmed = imageRecognizedText->trimmed();
        // An empty string equals its trimmed form and stays; one of spaces only becomes absent.
        if (trimmed != *imageRecognizedText) {
            imageRecognizedText = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
            changed = true;
        }
    }
    return changed;
}

bool ClipboardItemModel::normalizeSourceAttributes()
{
    const SourceSnapshot before = snapshot(*this);
    // Writes back unconditionally, so only the comparison of snapshots tells whether anything
    // changed.
    applySourceContext(sourceContext());
    return !(snapshot(*this) == before);
}

// A pinned or annotated entry outlives its image file.
bool ClipboardItemModel::keepsMissingImage() const
{
    return isPinned || noteText.has_value();
}

std::shared_ptr<ClipboardImage> ClipboardItemModel::restoredImage(bool evenWithoutFile) const
{
    // `evenWithoutFile` waives the check of the file, not the need for a path.
    if (!imageDiskPath || (!evenWithoutFile && !ImageCacheFile::isUsable(*imageDiskPath)))
        return nullptr;
    // A thumbnail that does not decode is passed as none and does not stop the restoring.
    const auto thumbnail = imageThumbnailData ? ImageCodec::decode(*imageThumbnailData) : std::nullopt;
    return ClipboardImage::create(QUrl::fromLocalFile(*imageDiskPath), imageSHA256.value_or(QString()),
        imageRecognizedText.value_or(QString()), imageDetectedLabels.value_or(QStringList()), thumbnail);
}

std::optional<ClipboardRichText> ClipboardItemModel::storedRichText() const
{
    return ClipboardRichText::create(textRTFData, textRTFDData, textHTMLData);
}

bool ClipboardItemModel::removeEmptyRichTextData()
{
    bool removed = false;
    for (auto* data : { &textRTFData, &textRTFDData, &textHTMLData }) {
        if (*data && (*data)->isEmpty()) {
            *data = std::nullopt;
            removed = true;
        }
    }
    return removed;
}

bool ClipboardItemModel::clearRichTextData()
{
    // Read before the clearing, which would make the answer false each time.
    const bool hadAny = textRTFData || textRTFDData || textHTMLData;
    textRTFData = textRTFDData = textHTMLData = std::nullopt;
    return hadAny;
}

// An attribute that is present but empty counts too, so a text record holding one is cleaned and
// reported as changed.
bool ClipboardItemModel::hasImageAttributes() const
{
    return imageDiskPath || imageThumbnailData || imageSHA256 || imageRecognizedText || imageDetectedLabels;
}

// Forgets the path only; the file itself is not deleted here.
void ClipboardItemModel::clearImageAttributes()
{
    imageDiskPath = std::nullopt;
    imageThumbnailData = std::nullopt;
    imageSHA256 = std::nullopt;
    imageRecognizedText = std::nullopt;
    imageDetectedLabels = std::nullopt;
}

// Hashes the id alone, so editing other attributes does not change a record's hash.
size_t qHash(const ClipboardItemModel& item, size_t seed)
{
    return qHash(item.id, seed);
}
