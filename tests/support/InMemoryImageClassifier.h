#pragma once

#include "Platform/ImageClassifier.h"

#include <QMutex>
#include <atomic>

// Answers every image with the labels a test gave it, or fails when told to.
class InMemoryImageClassifier : public ImageClassifier {
public:
    std::vector<ImageClassification> classify(const QImage& image) const override;
    void unload() const override { ++m_unloadCount; }
    int unloadCount() const { return m_unloadCount; }

    void setClassifications(std::vector<ImageClassification> classifications);
    void setFailing(bool failing);

private:
    mutable QMutex m_mutex;
    std::vector<ImageClassification> m_classifications;
    bool m_failing = false;
    mutable std::atomic<int> m_unloadCount = 0;
};
