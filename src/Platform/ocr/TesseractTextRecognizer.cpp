#include "TesseractTextRecognizer.h"

#include "TesseractApi.h"
#include "TesseractEngines.h"
#include "Platform/ImageAnalysisError.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Screen text is about 96 dots per inch and 9 to 13 pixels high, too small for the engine to read
// reliably. Images up to a full-HD screen are doubled; larger ones come from high-density screens,
// whose text is large already.
constexpr int screenResolution = 96;
constexpr int smallImageSide = 1920;
constexpr int smallImageScale = 2;
// The engine's page analysis takes about eight bytes a pixel on top of the page: larger pages are
// scaled down to this many pixels, which keeps a large photo's recognition to a few hundred MB.
// Text in images that large is large.
constexpr qint64 maxPagePixels = qint64(6000) * 4000;

int scaleFor(const QSize& size)
{
    return std::max(size.width(), size.height()) <= smallImageSide ? smallImageScale : 1;
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Clears the engine's page and gives the engine back whichever way recognition ends.
struct EngineLease {
    const TesseractApi& tess;
    QByteArray dataPath;
    TesseractEngines::Engine engine;
    ~EngineLease()
    {
        tess.clear(engine.get());
        TesseractEngines::shared().giveBack(dataPath, std::move(engine));
    }
};

// Rows at a time for the preparation: a large image is never copied whole on its way to grey.
constexpr int bandHeight = 256;

// The grey page scaled down to `size` by averaging the area each pixel covers, a row at a time
// (Qt's smooth scaling would first make a 32-bit copy of the whole page).
QImage shrunk(const QImage& grey, QSize size)
{
    QImage result(size, QImage::Format_Grayscale8);
    if (result.isNull())
        return result;
    const double xStep = double(grey.width()) / size.width();
    const double yStep = double(grey.height()) / size.height();
    std::vector<double> sums(size_t(size.width()));
    for (int y = 0; y < size.height(); ++y) {
        std::fill(sums.begin(), sums.end(), 0.0);
        const double top = y * yStep;
        const double bottom = top + yStep;
        for (int v = int(top); v < std::min(grey.height(), int(std::ceil(bottom))); ++v) {
            const double rowWeight = std::min(bottom, v + 1.0) - std::max(top, double(v));
            const uchar* row = grey.constScanLine(v);
            for (int x = 0; x < size.width(); ++x) {
                const double left = x * xStep;
                const double right = left + xStep;
                double sum = 0;
                for (int u = int(left); u < std::min(grey.width(), int(std::ceil(right))); ++u)
                    sum += row[u] * (std::min(right, u + 1.0) - std::max(left, double(u)));
                sums[size_t(x)] += sum * rowWeight;
            }
        }
        uchar* out = result.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            out[x] = uchar(std::clamp(std::lround(sums[size_t(x)] / (xStep * yStep)), 0L, 255L));
    }
    return result;
}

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
    QImage grey(image.size(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    // Transparent areas must become white: dropping alpha would turn them black and hide dark text.
    QImage band(image.width(), std::min(bandHeight, image.height()), QImage::Format_RGB32);
    for (int top = 0; top < image.height(); top += bandHeight) {
        const int rows = std::min(bandHeight, image.height() - top);
        band.fill(Qt::white);
        QPainter painter(&band);
        painter.drawImage(0, 0, image.copy(0, top, image.width(), rows));
        painter.end();
        const QImage greyBand = band.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < rows; ++y)
            std::memcpy(grey.scanLine(top + y), greyBand.constScanLine(y), size_t(image.width()));
    }
    const int scale = scaleFor(grey.size());
    if (scale > 1)
        return grey.scaled(grey.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const qint64 pixels = qint64(grey.width()) * grey.height();
    if (pixels <= maxPagePixels)
        return grey;
    const double factor = std::sqrt(double(maxPagePixels) / double(pixels));
    return shrunk(grey, QSize(std::max(1, int(grey.width() * factor)), std::max(1, int(grey.height() * factor))));
}

QStringList TesseractTextRecognizer::recognizeLines(QImage image) const
{
    Q_ASSERT_X(!onMainThread(), "TesseractTextRecognizer", "text recognition must run on a worker thread");
    QImage page = preparedForRecognition(image);
    if (page.isNull())
        return {};
    const int resolution = screenResolution * page.width() / image.width();
    image = QImage();
    const TesseractApi& tess = TesseractApi::get();
    EngineLease lease { tess, m_dataPath, TesseractEngines::shared().take(m_dataPath) };
    TessBaseAPI* api = lease.engine.get();
    // The engine copies the page.
    tess.setImage(api, page.constBits(), page.width(), page.height(), 1, int(page.bytesPerLine()));
    tess.setSourceResolution(api, resolution);
    page = QImage();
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

void TesseractTextRecognizer::unloadSoon() const { TesseractEngines::shared().dropSoon(); }
