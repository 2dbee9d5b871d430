#pragma once

#include "ImageClassifier.h"

// Gives every image no labels: the classifier until start-up installs the real one, which needs
// the runtime's network (a layer above this one).
class NullImageClassifier : public ImageClassifier {
public:
    std::vector<ImageClassification> classify(const QImage& image) const override;
};
