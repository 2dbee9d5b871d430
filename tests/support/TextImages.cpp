#include "TextImages.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

namespace {

QFont textFont(int pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    return font;
}

void drawLines(QPainter& painter, const QStringList& lines, QPoint origin, int pixelSize)
{
    const QFontMetrics metrics(textFont(pixelSize));
    painter.setFont(textFont(pixelSize));
    painter.setPen(Qt::black);
    int baseline = origin.y() + metrics.ascent();
    for (const QString& line : lines) {
        painter.drawText(origin.x(), baseline, line);
        baseline += metrics.lineSpacing() * 3 / 2;
    }
}

void addGrain(QImage& image, QRandomGenerator& random)
{
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = random.bounded(-24, 25);
            const QRgb p = row[x];
            row[x] = qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                          std::clamp(qBlue(p) + grain, 0, 255));
        }
    }
}

} // namespace

namespace TextImages {

QImage render(const QStringList& lines, int pixelSize, QColor background)
{
    const QFontMetrics metrics(textFont(pixelSize));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int margin = pixelSize;
    const int height = int(lines.size()) * metrics.lineSpacing() * 3 / 2;
    QImage image(width + 2 * margin, height + 2 * margin,
                 background.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawLines(painter, lines, { margin, margin }, pixelSize);
    return image;
}

QImage screenshot(QSize size, const QStringList& lines, int pixelSize)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 236));
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width(), 32, QColor(60, 63, 70));
    painter.fillRect(40, 60, size.width() - 80, size.height() - 100, Qt::white);
    painter.fillRect(40, 60, 220, size.height() - 100, QColor(245, 246, 248));
    drawLines(painter, lines, { 300, 80 }, pixelSize);
    return image;
}

QImage photoLikeNoise(QSize size, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(110, 160, 220));
    sky.setColorAt(0.6, QColor(200, 210, 190));
    sky.setColorAt(1, QColor(90, 120, 60));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), 60 + random.bounded(120), 60 + random.bounded(160), 120));
        const int w = 20 + random.bounded(size.width() / 3);
        const int h = 20 + random.bounded(size.height() / 3);
        painter.drawEllipse(random.bounded(size.width()) - w / 2, random.bounded(size.height()) - h / 2, w, h);
    }
    // Rows of small dark pebbles: letter-sized shapes that an engine may take for text.
    for (int y = 20; y + 24 < size.height(); y += 38) {
        for (int x = 10; x + 16 < size.width(); x += 10) {
            painter.setBrush(QColor(random.bounded(60), random.bounded(60), random.bounded(60)));
            painter.drawEllipse(x + random.bounded(3), y + random.bounded(6), 3 + random.bounded(6), 8 + random.bounded(10));
        }
    }
    painter.end();
    addGrain(image, random);
    return image;
}

} // namespace TextImages
