#include "ImageAnalysis.h"

#include "Platform/ImageClassifier.h"
#include "Platform/TextRecognizer.h"

#include <QImageReader>
#include <QSet>
#include <exception>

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
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    try {
        const QStringList lines = recognizer.recognizeLines(image);
        const std::vector<ImageClassification> classifications = classifier.classify(image);
        return { ImageAnalysis::textFromLines(lines), ImageAnalysis::labelsFromClassifications(classifications) };
    } catch (const std::exception&) {
        return {};
    }
}
