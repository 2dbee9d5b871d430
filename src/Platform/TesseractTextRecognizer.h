#pragma once

#include "TextRecognizer.h"

#include <QString>
#include <memory>

class TesseractEngines;

// Text recognition with Tesseract's LSTM engine and its English model. An engine serves one worker
// at a time and costs a tenth of a second to start: engines are kept for reuse, and let go once
// none has been used for a minute.
class TesseractTextRecognizer : public TextRecognizer {
public:
    // Lines whose mean word confidence (0 to 100) is below this are noise, not text.
    static constexpr float defaultConfidenceFloor = 60;

    // dataPath is the folder that holds "eng.traineddata"; empty means the system's folder.
    explicit TesseractTextRecognizer(QString dataPath = {}, float confidenceFloor = defaultConfidenceFloor);

    QStringList recognizeLines(const QImage& image) const override;

    // The image as the engine gets it: grey, on white, small images scaled up.
    static QImage preparedForRecognition(const QImage& image);

    // The engines kept for reuse.
    const TesseractEngines& engines() const { return *m_engines; }

private:
    std::shared_ptr<TesseractEngines> m_engines;
    float m_confidenceFloor;
};
