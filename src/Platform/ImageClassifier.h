#pragma once

#include "ImageClassification.h"

#include <QImage>
#include <vector>

// Assigns labels to an image. Callable from worker threads.
class ImageClassifier {
public:
    virtual ~ImageClassifier() = default;

    // The labels in the classifier's order (most confident first). Throws ImageAnalysisError
    // when classification cannot run.
    virtual std::vector<ImageClassification> classify(const QImage& image) const = 0;
    // Lets go of what classifying loaded (weights) until the next image: no more images are
    // waiting. Any thread.
    virtual void unload() const {}
};
