#pragma once

#include <QString>

// One label a classifier assigns to an image, with its confidence (0 to 1).
struct ImageClassification {
    QString identifier;
    float confidence = 0;

    friend bool operator==(const ImageClassification&, const ImageClassification&) = default;
};
