#include "Platform/ImageAnalysisError.h"
#include "Platform/TesseractTextRecognizer.h"

#include "TextImages.h"

#include <QBuffer>
#include <QFile>
#include <QTest>
#include <future>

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

} // namespace

class tst_TesseractTextRecognizer : public QObject {
    Q_OBJECT

    TesseractTextRecognizer m_recognizer;
    bool m_engineMappedAtStart = true;

private Q_SLOTS:
    void initTestCase() { m_engineMappedAtStart = engineLibraryMapped(); }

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
    }

    void missingLanguageDataIsAnError()
    {
        const TesseractTextRecognizer recognizer(QDir::tempPath() + QStringLiteral("/no-such-tessdata"));
        QVERIFY_THROWS_EXCEPTION(ImageAnalysisError,
                                 recognizeOnWorker(recognizer, TextImages::render({ QStringLiteral("x") }, 28)));
    }
};

QTEST_MAIN(tst_TesseractTextRecognizer)
#include "tst_TesseractTextRecognizer.moc"
