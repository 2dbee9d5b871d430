#pragma once

#include <QImage>
#include <QStringList>

// Reads the text in an image. Callable from worker threads; slow, so never called on the main thread.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // The text lines found in the image, in reading order, as the engine read them. Lines the engine
    // is not confident about are left out. Throws ImageAnalysisError when recognition cannot run.
    // A moved-in image is let go as soon as the engine has its own copy: a large one is hundreds of MB.
    virtual QStringList recognizeLines(QImage image) const = 0;
    // No more images are waiting: what recognition loaded (the engine) goes unless another image
    // comes within a few seconds. Any thread.
    virtual void unloadSoon() const {}
};
