// Times the capture path of a clipboard image (PNG encoding, SHA-256 and file write, all on the
// caller's thread) and its background renditions, for a full-HD and a 4K screenshot.
#include "Model/ClipboardImage.h"

#include "Platform/ImageCodec.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Something like a screenshot: gradients, flat areas and text, so PNG has real work to do.
QImage screenshotLike(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(240, 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(width / 8, height / 8, width / 2, height / 2, Qt::white);
    for (int line = 0; line < 40; ++line)
        painter.drawText(width / 8 + 10, height / 8 + 20 + line * 18, QString("Line %1 of some copied text").arg(line));
    return image;
}

void measure(const char* label, const QImage& image)
{
    constexpr int rounds = 5;
    qint64 captureTotal = 0;
    qint64 renditionTotal = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto captured = ClipboardImage::create(image);
        captureTotal += timer.nsecsElapsed();
        while (!captured->state().thumbnail())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        renditionTotal += timer.nsecsElapsed();
        QFile::remove(captured->diskURL()->toLocalFile());
    }
    std::printf("%-10s capture (png + sha256 + write) %7.1f ms   until renditions %7.1f ms   png %lld bytes\n", label,
                captureTotal / rounds / 1e6, renditionTotal / rounds / 1e6,
                static_cast<long long>(ImageCodec::pngData(image)->size()));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QGuiApplication app(argc, argv);
    measure("1920x1080", screenshotLike(1920, 1080));
    measure("3840x2160", screenshotLike(3840, 2160));
    return 0;
}
