#pragma once

#include "Platform/TextRecognizer.h"

#include <QString>

// Text recognition with Tesseract's LSTM engine and its English model. Engines are shared by the
// workers, one at a time each, and go a few seconds after no image waits, at the latest after a
// minute unused (TesseractEngines).
class TesseractTextRecognizer : public TextRecognizer {
public:
    // Lines whose mean word confidence (0 to 100) is below this are noise, not text.
    static constexpr float defaultConfidenceFloor = 60;

    // dataPath is the folder that holds "eng.traineddata"; empty means the system's folder.
    explicit TesseractTextRecognizer(QString dataPath = {}, float confidenceFloor = defaultConfidenceFloor);

    QStringList recognizeLines(QImage image) const override;
    void unloadSoon() const override;

    // The image as the engine gets it: grey, on white, small images scaled up, very large ones
    // (over 24 megapixels) scaled down.
    static QImage preparedForRecognition(const QImage& image);

private:
    QByteArray m_dataPath;
    float m_confidenceFloor;
};
