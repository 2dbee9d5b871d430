#include "TesseractTextRecognizer.h"

#include "ImageAnalysisError.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThread>
#include <memory>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace {

// Screen text is about 96 dots per inch and 9 to 13 pixels high, too small for the engine to read
// reliably. Images up to a full-HD screen are doubled; larger ones come from high-density screens,
// whose text is large already.
constexpr int screenResolution = 96;
constexpr int smallImageSide = 1920;
constexpr int smallImageScale = 2;

struct ThreadEngine {
    QByteArray dataPath;
    std::unique_ptr<tesseract::TessBaseAPI> api;
};

tesseract::TessBaseAPI& engineForThisThread(const QByteArray& dataPath)
{
    thread_local ThreadEngine engine;
    if (engine.api && engine.dataPath == dataPath)
        return *engine.api;
    // The engine's parallel loops would run a team of threads inside each worker; with several
    // workers, or a busy machine, their spinning barriers make recognition many times slower.
    // Workers run them on their own thread: analyses run side by side instead.
    omp_set_max_active_levels(0);
    engine.api.reset();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(dataPath.isEmpty() ? nullptr : dataPath.constData(), "eng", tesseract::OEM_LSTM_ONLY) != 0)
        throw ImageAnalysisError("The text recognition data could not be loaded");
    api->SetPageSegMode(tesseract::PSM_AUTO);
    engine = { dataPath, std::move(api) };
    return *engine.api;
}

int scaleFor(const QSize& size)
{
    return std::max(size.width(), size.height()) <= smallImageSide ? smallImageScale : 1;
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Clears the engine's page whichever way recognition ends.
struct PageGuard {
    tesseract::TessBaseAPI& api;
    ~PageGuard() { api.Clear(); }
};

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer(QString dataPath, float confidenceFloor)
    : m_dataPath(dataPath.toLocal8Bit())
    , m_confidenceFloor(confidenceFloor)
{
}

QImage TesseractTextRecognizer::preparedForRecognition(const QImage& image)
{
    if (image.isNull())
        return {};
    // Transparent areas must become white: dropping alpha would turn them black and hide dark text.
    QImage onWhite(image.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter painter(&onWhite);
    painter.drawImage(0, 0, image);
    painter.end();
    QImage grey = onWhite.convertToFormat(QImage::Format_Grayscale8);
    const int scale = scaleFor(grey.size());
    if (scale == 1)
        return grey;
    return grey.scaled(grey.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QStringList TesseractTextRecognizer::recognizeLines(const QImage& image) const
{
    Q_ASSERT_X(!onMainThread(), "TesseractTextRecognizer", "text recognition must run on a worker thread");
    const QImage page = preparedForRecognition(image);
    if (page.isNull())
        return {};
    tesseract::TessBaseAPI& api = engineForThisThread(m_dataPath);
    PageGuard guard { api };
    api.SetImage(page.constBits(), page.width(), page.height(), 1, int(page.bytesPerLine()));
    api.SetSourceResolution(screenResolution * page.width() / image.width());
    if (api.Recognize(nullptr) != 0)
        throw ImageAnalysisError("Text recognition failed");

    QStringList lines;
    const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_TEXTLINE))
        return lines;
    do {
        if (it->Confidence(tesseract::RIL_TEXTLINE) < m_confidenceFloor)
            continue;
        const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (text)
            lines << QString::fromUtf8(text.get());
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}
