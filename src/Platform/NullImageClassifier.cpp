/*
 * Answers with an empty list without looking at the image.
 */
#include "NullImageClassifier.h"

std::vector<ImageClassification> NullImageClassifier::classify(const QImage&) const
{
    return {};
}
