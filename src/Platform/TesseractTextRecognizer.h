#pragma once

#include "TextRecognizer.h"

#include <QString>

// Text recognition with Tesseract's LSTM engine and its English model. Each worker thread keeps its
// own engine, because an engine is not shareable and costs a tenth of a second to start.
class TesseractTextRecognizer : public TextRecognizer {
public:
    // Lines whose mean word confidence (0 to 100) is below this are noise, not text.
    static constexpr float defaultConfidenceFloor = 60;

    // dataPath is the folder that holds "eng.traineddata"; empty means the system's folder.
    explicit TesseractTextRecognizer(QString dataPath = {}, float confidenceFloor = defaultConfidenceFloor);

    QStringList recognizeLines(const QImage& image) const override;

    // The image as the engine gets it: grey, on white, small images scaled up.
    static QImage preparedForRecognition(const QImage& image);

private:
    QByteArray m_dataPath;
    float m_confidenceFloor;
};
