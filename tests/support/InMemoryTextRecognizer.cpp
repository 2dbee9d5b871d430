/*
 * Every method here takes the one mutex, so a test can change the lines or the failure switch
 * while another thread recognises. A call is counted even when it then fails.
 */
#include "InMemoryTextRecognizer.h"

#include "Platform/ImageAnalysisError.h"

QStringList InMemoryTextRecognizer::recognizeLines(QImage) const
{
    QMutexLocker lock(&m_mutex);
    ++m_calls;
    if (m_failing)
        throw ImageAnalysisError("Text recognition failed");
    return m_lines;
}

void InMemoryTextRecognizer::setLines(const QStringList& lines)
{
    QMutexLocker lock(&m_mutex);
    m_lines = lines;
}

void InMemoryTextRecognizer::setFailing(bool failing)
{
    QMutexLocker lock(&m_mutex);
    m_failing = failing;
}

int InMemoryTextRecognizer::callCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}
