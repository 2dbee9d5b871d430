#include "ImageAnalysis.h"

#include "AppModelStore.h"
#include "ClipboardImage.h"
#include "ClipboardItem.h"
#include "ClipboardItemModel.h"
#include "VisionMetadataChanges.h"

#include "Store/FetchDescriptor.h"
#include "Platform/ImageClassifier.h"
#include "Platform/Logging.h"
#include "Store/ModelStoreError.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Platform/TextRecognizer.h"

#include <QImageReader>
#include <QSet>
#include <QThreadPool>
#include <atomic>
#include <exception>

namespace {

// One analysis from its scheduling until it ends. The classifier's weights serve a burst of
// images and go when the last analysis of the burst ends; an analysis that never runs (its image
// went first) only leaves the count.
class PendingAnalysis {
public:
    PendingAnalysis() { ++s_count; }
    ~PendingAnalysis()
    {
        if (!m_finished)
            --s_count;
    }
    PendingAnalysis(const PendingAnalysis&) = delete;
    PendingAnalysis& operator=(const PendingAnalysis&) = delete;

    // True when no other analysis is pending.
    bool finish()
    {
        m_finished = true;
        return --s_count == 0;
    }

private:
    static inline std::atomic<int> s_count = 0;
    bool m_finished = false;
};

} // namespace

QString ImageAnalysis::textFromLines(const QStringList& lines)
{
    QStringList kept;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    return kept.join(QLatin1Char('\n'));
}

QStringList ImageAnalysis::labelsFromClassifications(const std::vector<ImageClassification>& classifications)
{
    QStringList labels;
    QSet<QString> seen;
    int confident = 0;
    for (const ImageClassification& classification : classifications) {
        // Written so that a confidence that is not a number fails the test.
        if (!(classification.confidence >= labelConfidenceThreshold))
            continue;
        if (++confident > maximumLabelCount)
            break;
        const QString label = classification.identifier.split(QLatin1Char(','), Qt::SkipEmptyParts).value(0).trimmed();
        if (label.isEmpty() || seen.contains(label.toLower()))
            continue;
        seen.insert(label.toLower());
        labels << label;
    }
    return labels;
}

ImageAnalysis analyzeImageFile(const QString& filePath, const TextRecognizer& recognizer,
                               const ImageClassifier& classifier)
{
    QImageReader reader(filePath);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    try {
        // The classifier goes first, so that the recognizer can let the decoded image go as soon
        // as it has made its page.
        const std::vector<ImageClassification> classifications = classifier.classify(image);
        const QStringList lines = recognizer.recognizeLines(std::move(image));
        return { ImageAnalysis::textFromLines(lines), ImageAnalysis::labelsFromClassifications(classifications) };
    } catch (const std::exception& error) {
        qCWarning(lcModel) << "Image analysis failed:" << error.what();
        return {};
    }
}

// Defined here rather than with the image, so that the image does not bring the model store
// into every program that handles images.
void ClipboardImage::scheduleAnalysisIfNeeded(const ClipboardItem& item, const QUuid& recordId)
{
    const std::shared_ptr<ClipboardImage>& image = item.image();
    if (!image || !image->m_diskURL || !image->m_recognizedText.isEmpty() || !image->m_detectedLabels.isEmpty())
        return;
    const QString path = image->m_diskURL->toLocalFile();
    // The platform objects are reached here, on the main thread, and used by the worker.
    const TextRecognizer* recognizer = &Platform::textRecognizer();
    const ImageClassifier* classifier = &Platform::imageClassifier();
    Scheduler* main = &Platform::mainScheduler();
    auto pending = std::make_shared<PendingAnalysis>();
    // A fresh capture's renditions are drawn from its decoded image: the analysis decodes the file
    // once that image is let go, so that a large image is never held twice. Whoever still holds
    // the image by then gets its results.
    image->afterInitialRendering([weak = std::weak_ptr<ClipboardImage>(image), recordId, path, recognizer, classifier, main, pending] {
        const std::shared_ptr<ClipboardImage> image = weak.lock();
        if (!image)
            return;
        // The task holds the image until it ends, even when the entry goes away meanwhile.
        Platform::utilityPool().start([image, recordId, path, recognizer, classifier, main, pending] {
            const ImageAnalysis analysis = analyzeImageFile(path, *recognizer, *classifier);
            if (pending->finish()) {
                classifier->unload();
                recognizer->unloadSoon();
            }
            main->post([image, recordId, analysis] {
                // Nothing found: the image stays not analysed.
                if (!analysis.isEmpty())
                    writeBackImageAnalysis(image, recordId, analysis);
                // The analysis decoded the whole image and more.
                Platform::releaseFreeMemoryWhenQuiet();
            });
        });
    });
}

void writeBackImageAnalysis(const std::shared_ptr<ClipboardImage>& image, const QUuid& recordId,
                            const ImageAnalysis& analysis)
{
    const std::shared_ptr<ModelContainer> container = AppModelStore::shared().container();
    if (!container)
        return;
    // A context of its own: the history's context must not save this change with its own.
    ModelContext context(container);
    image->setRecognizedText(analysis.text);
    image->setDetectedLabels(analysis.labels);
    Q_EMIT VisionMetadataChanges::shared().changed(image);

    // The entry may have been deleted meanwhile; then only the image keeps the results. A failed
    // save drops the change with the context.
    try {
        const auto record = context.fetchFirst(FetchDescriptor<ClipboardItemModel>().where(&ClipboardItemModel::id, recordId));
        if (!record)
            return;
        record->imageRecognizedText = analysis.text;
        record->imageDetectedLabels = analysis.labels;
        context.save(ModelContext::LogTruncation::whenQuiet);
    } catch (const ModelStoreError& error) {
        qCWarning(lcModel) << "An image's analysis could not be stored:" << error.what();
    }
}
