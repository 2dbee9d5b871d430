#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <vector>

class ClipboardImage;
class ImageClassifier;
class TextRecognizer;
struct ImageClassification;

// What the analysis on this machine finds in an image: the text read in it (possibly empty) and a
// few labels (possibly none). An image whose analysis is empty counts as not analysed.
struct ImageAnalysis {
    static constexpr float labelConfidenceThreshold = 0.2f;
    static constexpr int maximumLabelCount = 12;

    QString text;
    QStringList labels;

    bool isEmpty() const { return text.isEmpty() && labels.isEmpty(); }
    friend bool operator==(const ImageAnalysis&, const ImageAnalysis&) = default;

    // The recognised lines, each trimmed, blank ones dropped, joined by line feeds.
    static QString textFromLines(const QStringList& lines);
    // The confident classifications (the first 12 of them), each reduced to the first comma-separated
    // part of its identifier, trimmed; blanks and case-insensitive repeats dropped.
    static QStringList labelsFromClassifications(const std::vector<ImageClassification>& classifications);
};

// Reads the image file and runs text recognition, then classification, on it. Runs in the calling
// (worker) thread and never fails: an unreadable file or a failing engine gives the empty analysis.
ImageAnalysis analyzeImageFile(const QString& filePath, const TextRecognizer& recognizer,
                               const ImageClassifier& classifier);

// Stores the non-empty result of ClipboardImage::scheduleAnalysisIfNeeded, on the main thread: in
// the image first, then announces it (VisionMetadataChanges), then in the entry's record when it
// still exists. Without a model store nothing is
// stored or announced.
void writeBackImageAnalysis(const std::shared_ptr<ClipboardImage>& image, const QUuid& recordId,
                            const ImageAnalysis& analysis);
