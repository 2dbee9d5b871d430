#pragma once

#include "ImageClassifier.h"

// The Linux build has no classifier model: every image gets no labels.
class NullImageClassifier : public ImageClassifier {
public:
    std::vector<ImageClassification> classify(const QImage& image) const override;
};
