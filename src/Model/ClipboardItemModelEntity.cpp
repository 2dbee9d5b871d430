/*
 * Pairs the attribute names of a clipboard-history record with pointers to the members that hold
 * their values, so that code holding this description can reach a record's fields by name. The id
 * is passed apart from the other attributes, when the description is constructed.
 */
#include "ClipboardItemModelEntity.h"

// Builds the description on the first call and returns the same object on every later one, so a
// caller may keep the reference. The language runs the initialisation of a local static once, even
// when several threads arrive together.
const ModelEntityDescription<ClipboardItemModel>& ModelEntity<ClipboardItemModel>::entity()
{
    using M = ClipboardItemModel;
    // The compiler checks the member pointers but not the strings. The strings are also column
    // names, so changing one changes the stored layout. The id and the 23 attributes make up the
    // 24 names that schemaMetadata promises.
    static const auto description = ModelEntityDescription<M>("ClipboardItemModel", &M::id)
                                        .attribute("date", &M::date)
                                        .attribute("isPinned", &M::isPinned)
                                        .attribute("type", &M::type)
                                        .attribute("textContent", &M::textContent)
                                        .attribute("textRTFData", &M::textRTFData)
                                        .attribute("textRTFDData", &M::textRTFDData)
                                        .attribute("textHTMLData", &M::textHTMLData)
                                        .attribute("noteText", &M::noteText)
                                        .attribute("sourceAppName", &M::sourceAppName)
                                        .attribute("sourceBundleIdentifier", &M::sourceBundleIdentifier)
                                        .attribute("sourceBundlePath", &M::sourceBundlePath)
                                        .attribute("sourceWindowTitle", &M::sourceWindowTitle)
                                        .attribute("sourceURLString", &M::sourceURLString)
                                        .attribute("sourceDocument", &M::sourceDocument)
                                        .attribute("sourceElementRole", &M::sourceElementRole)
                                        .attribute("sourceElementTitle", &M::sourceElementTitle)
                                        .attribute("sourceElementDescription", &M::sourceElementDescription)
                                        .attribute("sourcePasteboardTypes", &M::sourcePasteboardTypes)
                                        .attribute("imageDiskPath", &M::imageDiskPath)
                                        .attribute("imageThumbnailData", &M::imageThumbnailData)
                                        .attribute("imageSHA256", &M::imageSHA256)
                                        .attribute("imageRecognizedText", &M::imageRecognizedText)
                                        .attribute("imageDetectedLabels", &M::imageDetectedLabels);
    return description;
}
