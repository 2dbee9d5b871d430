#pragma once

#include <QImage>
#include <QStringList>

// Reads the text in an image. Callable from worker threads; slow, so never called on the main thread.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // The text lines found in the image, in reading order, as the engine read them. Lines the engine
    // is not confident about are left out. Throws ImageAnalysisError when recognition cannot run.
    virtual QStringList recognizeLines(const QImage& image) const = 0;
};
