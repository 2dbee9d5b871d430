/*
 * Returns canned labels whatever the image, with a mutex around the labels and the failure flag so
 * that a test can change them while another thread classifies.
 */
#include "InMemoryImageClassifier.h"

#include "Platform/ImageAnalysisError.h"

std::vector<ImageClassification> InMemoryImageClassifier::classify(const QImage&) const
{
    QMutexLocker lock(&m_mutex);
    // Failure wins over any labels set, which stay stored for later calls.
    if (m_failing)
        throw ImageAnalysisError("Image classification failed");
    return m_classifications;
}

void InMemoryImageClassifier::setClassifications(std::vector<ImageClassification> classifications)
{
    QMutexLocker lock(&m_mutex);
    m_classifications = std::move(classifications);
}

void InMemoryImageClassifier::setFailing(bool failing)
{
    QMutexLocker lock(&m_mutex);
    m_failing = failing;
}
