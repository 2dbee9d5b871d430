#include "Platform/ImageAnalysisError.h"
#include "Platform/Platform.h"
#include "Platform/ocr/TesseractEngines.h"
#include "Platform/ocr/TesseractTextRecognizer.h"

#include "ManualScheduler.h"
#include "TextImages.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <future>

using namespace std::chrono_literals;

namespace {

// Recognition never runs on the main thread: every call goes through a thread of its own.
QStringList recognizeOnWorker(const TesseractTextRecognizer& recognizer, const QImage& image)
{
    return std::async(std::launch::async, [&] { return recognizer.recognizeLines(image); }).get();
}

int editDistance(const QString& a, const QString& b)
{
    std::vector<int> row(b.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            diagonal = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, substitution });
        }
    }
    return row[b.size()];
}

// OCR may misread a character or two; the line must still be recognisably the same.
bool readsAs(const QString& read, const QString& expected)
{
    return editDistance(read.trimmed().toLower(), expected.toLower()) <= expected.size() / 10;
}

// Each expected line is read, in the given order, among the recognised ones.
bool readsInOrder(const QStringList& read, const QStringList& expected)
{
    qsizetype next = 0;
    for (const QString& line : expected) {
        while (next < read.size() && !readsAs(read[next], line))
            ++next;
        if (next == read.size())
            return false;
        ++next;
    }
    return true;
}

bool engineLibraryMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libtesseract");
}

// The kilobytes of the engine library's code that this process has in memory.
qint64 engineCodeResidentKilobytes()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    qint64 kilobytes = 0;
    bool inCode = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        // A mapping's first line starts with its address range; the lines after it are fields.
        const qsizetype dash = line.indexOf('-');
        if (dash > 0 && dash < line.indexOf(' '))
            inCode = line.contains(" r-xp ") && line.contains("libtesseract");
        else if (inCode && line.startsWith("Rss:"))
            kilobytes += line.mid(4).trimmed().split(' ').front().toLongLong();
    }
    return kilobytes;
}

} // namespace

class tst_TesseractTextRecognizer : public QObject {
    Q_OBJECT

    TesseractTextRecognizer m_recognizer;
    bool m_engineMappedAtStart = true;
    ManualScheduler* m_main = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        m_engineMappedAtStart = engineLibraryMapped();
        m_main = new ManualScheduler;
        Platform::setMainScheduler(std::unique_ptr<Scheduler>(m_main));
    }

    // The engine's library, and the megabytes of libraries it pulls in, load with the first image.
    void engineLoadsWithTheFirstImage()
    {
        QVERIFY(!m_engineMappedAtStart);
        const QStringList lines { QStringLiteral("Quarterly report draft") };
        QVERIFY(readsInOrder(recognizeOnWorker(m_recognizer, TextImages::render(lines, 28)), lines));
        QVERIFY(engineLibraryMapped());
    }

    void readsLinesInOrder_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<QColor>("background");
        const QStringList twoLines { QStringLiteral("Quarterly report draft"), QStringLiteral("Meeting notes for 12 May") };
        QTest::newRow("two lines") << twoLines << 28 << QColor(Qt::white);
        QTest::newRow("small screen text") << twoLines << 8 << QColor(Qt::white);
        QTest::newRow("transparent background") << twoLines << 28 << QColor(Qt::transparent);
    }

    void readsLinesInOrder()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, pixelSize);
        QFETCH(QColor, background);
        // Through a PNG file's bytes, as the analysis reads it.
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(TextImages::render(lines, pixelSize, background).save(&buffer, "PNG"));
        const QImage image = QImage::fromData(png, "PNG");
        QCOMPARE(image.hasAlphaChannel(), background.alpha() == 0);

        const QStringList read = recognizeOnWorker(m_recognizer, image);
        QVERIFY2(readsInOrder(read, lines), qPrintable(read.join(QLatin1Char('|'))));
        QCOMPARE(read.size(), lines.size());
    }

    // The page is made a band of rows at a time; it is the image drawn over white, in grey.
    void preparedPageIsTheImageOnWhiteInGrey_data()
    {
        QTest::addColumn<QImage>("image");
        // Wider than a full-HD screen, so that the page is not scaled up.
        QImage translucent(2000, 700, QImage::Format_ARGB32);
        translucent.fill(Qt::transparent);
        QPainter painter(&translucent);
        for (int y = 0; y < translucent.height(); y += 7)
            painter.fillRect(QRect(y % 300, y, 1500, 3), QColor::fromHsv(y % 360, 200, 120, y % 256));
        painter.end();
        QTest::newRow("translucent, several bands") << translucent;
        QTest::newRow("opaque") << translucent.convertToFormat(QImage::Format_RGB32);
        QTest::newRow("palette") << translucent.convertToFormat(QImage::Format_Indexed8);
        QTest::newRow("one row") << translucent.copy(0, 7, 2000, 1);
    }

    void preparedPageIsTheImageOnWhiteInGrey()
    {
        QFETCH(QImage, image);
        QImage onWhite(image.size(), QImage::Format_RGB32);
        onWhite.fill(Qt::white);
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, image);
        painter.end();
        QCOMPARE(TesseractTextRecognizer::preparedForRecognition(image), onWhite.convertToFormat(QImage::Format_Grayscale8));
    }

    // A page over 24 megapixels is scaled down to that, keeping its proportions and its tones.
    void veryLargeImagesAreScaledDownToTheLimit()
    {
        QImage image(6400, 4000, QImage::Format_Grayscale8);
        image.fill(128);
        QPainter painter(&image);
        painter.fillRect(0, 0, 3200, 4000, Qt::black);
        painter.end();
        const QImage page = TesseractTextRecognizer::preparedForRecognition(image);
        QVERIFY(qint64(page.width()) * page.height() <= qint64(6000) * 4000);
        QVERIFY(page.width() > 6100);
        QCOMPARE(page.width() * 10 / page.height(), 16);
        QCOMPARE(page.pixelColor(0, 0), QColor(Qt::black));
        QCOMPARE(page.pixelColor(page.width() - 1, page.height() - 1), QColor(128, 128, 128));
        QCOMPARE(page.pixelColor(page.width() / 4, page.height() / 2), QColor(Qt::black));
        QCOMPARE(page.pixelColor(page.width() * 3 / 4, page.height() / 2), QColor(128, 128, 128));
    }

    void photoYieldsNothingAboveTheFloor()
    {
        const QImage photo = TextImages::photoLikeNoise({ 640, 480 }, 2);
        const QString read = recognizeOnWorker(m_recognizer, photo).join(QString()).trimmed();
        QVERIFY2(read.isEmpty(), qPrintable(read));
        // Without the floor, the same image gives junk: the floor is what keeps it out.
        const TesseractTextRecognizer noFloor({}, 0);
        QVERIFY(!recognizeOnWorker(noFloor, photo).join(QString()).trimmed().isEmpty());
    }

    void degenerateImagesGiveNothing_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::newRow("null") << QImage();
        QImage pixel(1, 1, QImage::Format_RGB32);
        pixel.fill(Qt::black);
        QTest::newRow("one pixel") << pixel;
        QImage blank(300, 200, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QTest::newRow("blank") << blank;
        QImage transparent(300, 200, QImage::Format_ARGB32);
        transparent.fill(Qt::transparent);
        QTest::newRow("fully transparent") << transparent;
    }

    void degenerateImagesGiveNothing()
    {
        QFETCH(QImage, image);
        QCOMPARE(recognizeOnWorker(m_recognizer, image), QStringList());
    }

    void parallelWorkersEachReadTheirImage()
    {
        const QStringList first { QStringLiteral("Invoice number 4711") };
        const QStringList second { QStringLiteral("Shipping address") };
        auto a = std::async(std::launch::async, [&] { return m_recognizer.recognizeLines(TextImages::render(first, 28)); });
        auto b = std::async(std::launch::async, [&] { return m_recognizer.recognizeLines(TextImages::render(second, 28)); });
        const QStringList readA = a.get();
        const QStringList readB = b.get();
        QVERIFY2(readsInOrder(readA, first), qPrintable(readA.join(QLatin1Char('|'))));
        QVERIFY2(readsInOrder(readB, second), qPrintable(readB.join(QLatin1Char('|'))));
        // Engines that a burst made side by side are not kept beyond one.
        QCOMPARE(TesseractEngines::shared().idleCount(), 1);
    }

    // Also after engines for the system's data are idle: none of them is handed over.
    void missingLanguageDataIsAnError()
    {
        const TesseractTextRecognizer recognizer(QDir::tempPath() + QStringLiteral("/no-such-tessdata"));
        QVERIFY_THROWS_EXCEPTION(ImageAnalysisError,
                                 recognizeOnWorker(recognizer, TextImages::render({ QStringLiteral("x") }, 28)));
    }

    void enginesGoWhenUnused_data()
    {
        QTest::addColumn<bool>("noImageWaits");
        QTest::addColumn<std::chrono::seconds>("lifetime");
        QTest::newRow("a minute unused") << false << std::chrono::seconds(TesseractEngines::idleLifetime);
        QTest::newRow("no image waits") << true << std::chrono::seconds(TesseractEngines::gracePeriod);
    }

    // Images one after another share one engine, which goes after a minute without an image, or
    // sooner once no image waits; the next image starts a new one that reads as well.
    void enginesGoWhenUnused()
    {
        QFETCH(bool, noImageWaits);
        QFETCH(std::chrono::seconds, lifetime);
        const TesseractEngines& engines = TesseractEngines::shared();
        m_main->advance(TesseractEngines::idleLifetime);
        QCOMPARE(engines.idleCount(), 0);
        const QStringList lines { QStringLiteral("Quarterly report draft") };
        const QImage image = TextImages::render(lines, 28);
        const auto readImage = [&] {
            const QStringList read = recognizeOnWorker(m_recognizer, image);
            if (noImageWaits)
                m_recognizer.unloadSoon();
            return readsInOrder(read, lines);
        };

        QVERIFY(readImage());
        QCOMPARE(engines.idleCount(), 1);
        m_main->advance(lifetime - 1s);
        QVERIFY(readImage());
        QCOMPARE(engines.idleCount(), 1);
        m_main->advance(lifetime - 1s);
        QCOMPARE(engines.idleCount(), 1);
        const qint64 codeInUse = engineCodeResidentKilobytes();
        m_main->advance(1s);
        QCOMPARE(engines.idleCount(), 0);
        // With the engine goes the hold on its library's code (but for the pages at its edges),
        // which comes back with the next.
        QVERIFY2(engineCodeResidentKilobytes() < codeInUse / 10, qPrintable(QString::number(codeInUse)));

        QVERIFY(readImage());
        QCOMPARE(engines.idleCount(), 1);
        QVERIFY(engineCodeResidentKilobytes() > codeInUse / 10);
    }

    // Runs last: the test ends with idle engines, which go with the application object before
    // the engine's library goes (the sanitizer build checks that exit for leaks and crashes).
    void endsWithIdleEngines() { QVERIFY(TesseractEngines::shared().idleCount() > 0); }
};

QTEST_MAIN(tst_TesseractTextRecognizer)
#include "tst_TesseractTextRecognizer.moc"
