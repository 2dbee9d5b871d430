#include "TesseractTextRecognizer.h"

#include "ImageAnalysisError.h"
#include "TesseractApi.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThread>
#include <memory>
#include <omp.h>

namespace {

// Screen text is about 96 dots per inch and 9 to 13 pixels high, too small for the engine to read
// reliably. Images up to a full-HD screen are doubled; larger ones come from high-density screens,
// whose text is large already.
constexpr int screenResolution = 96;
constexpr int smallImageSide = 1920;
constexpr int smallImageScale = 2;

struct EngineDeleter {
    void operator()(TessBaseAPI* api) const { TesseractApi::get().destroy(api); }
};
using Engine = std::unique_ptr<TessBaseAPI, EngineDeleter>;

struct ThreadEngine {
    QByteArray dataPath;
    Engine api;
};

TessBaseAPI* engineForThisThread(const TesseractApi& tess, const QByteArray& dataPath)
{
    thread_local ThreadEngine engine;
    if (engine.api && engine.dataPath == dataPath)
        return engine.api.get();
    // The engine's parallel loops would run a team of threads inside each worker; with several
    // workers, or a busy machine, their spinning barriers make recognition many times slower.
    // Workers run them on their own thread: analyses run side by side instead.
    omp_set_max_active_levels(0);
    engine.api.reset();
    Engine api(tess.create());
    tess.setVariable(api.get(), "debug_file", "/dev/null");
    if (tess.init(api.get(), dataPath.isEmpty() ? nullptr : dataPath.constData(), "eng", tesseract::OEM_LSTM_ONLY) != 0)
        throw ImageAnalysisError("The text recognition data could not be loaded");
    tess.setPageSegMode(api.get(), tesseract::PSM_AUTO);
    engine = { dataPath, std::move(api) };
    return engine.api.get();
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
    const TesseractApi& tess;
    TessBaseAPI* api;
    ~PageGuard() { tess.clear(api); }
};

struct IteratorDeleter {
    void operator()(TessResultIterator* iterator) const { TesseractApi::get().deleteIterator(iterator); }
};

struct TextDeleter {
    void operator()(char* text) const { TesseractApi::get().deleteText(text); }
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
    const TesseractApi& tess = TesseractApi::get();
    TessBaseAPI* api = engineForThisThread(tess, m_dataPath);
    PageGuard guard { tess, api };
    tess.setImage(api, page.constBits(), page.width(), page.height(), 1, int(page.bytesPerLine()));
    tess.setSourceResolution(api, screenResolution * page.width() / image.width());
    if (tess.recognize(api, nullptr) != 0)
        throw ImageAnalysisError("Text recognition failed");

    QStringList lines;
    // An empty page gives an iterator with no line, whose confidence is 0 and text null.
    const std::unique_ptr<TessResultIterator, IteratorDeleter> it(tess.iterator(api));
    if (!it)
        return lines;
    do {
        if (tess.confidence(it.get(), tesseract::RIL_TEXTLINE) < m_confidenceFloor)
            continue;
        const std::unique_ptr<char, TextDeleter> text(tess.text(it.get(), tesseract::RIL_TEXTLINE));
        if (text)
            lines << QString::fromUtf8(text.get());
    } while (tess.next(it.get(), tesseract::RIL_TEXTLINE));
    return lines;
}
