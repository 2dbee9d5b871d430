#pragma once

#include "Platform/TextRecognizer.h"

#include <QMutex>
#include <atomic>

// Answers every image with the lines a test gave it, or fails when told to. Counts its calls.
class InMemoryTextRecognizer : public TextRecognizer {
public:
    QStringList recognizeLines(QImage image) const override;
    void unloadSoon() const override { ++m_unloadCount; }
    int unloadCount() const { return m_unloadCount; }

    void setLines(const QStringList& lines);
    void setFailing(bool failing);
    int callCount() const;

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
    bool m_failing = false;
    mutable int m_calls = 0;
    mutable std::atomic<int> m_unloadCount = 0;
};
