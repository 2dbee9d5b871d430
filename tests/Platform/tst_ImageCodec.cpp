/*
 * Checks the ImageCodec functions on images built in memory and on files in temporary folders:
 * scaling, encoding to PNG and JPEG, decoding from bytes or a path, and the tests that tell
 * whether input is an image. Where a test has a table, its _data method adds the rows and the
 * method of the same name runs once for each row. The PNG bytes for the decoding tests mainly come
 * from pngData, so those tests lean on the encoder as well. The SVG tests need the red.png that
 * initTestCase leaves in the shared folder.
 */
#include "Platform/ImageCodec.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

class tst_ImageCodec : public QObject {
    Q_OBJECT

    static QByteArray redPng()
    {
        // RGB32 has no alpha, so where this picture is drawn it hides the blue below it
        // completely.
        QImage red(20, 20, QImage::Format_RGB32);
        red.fill(Qt::red);
        return *ImageCodec::pngData(red);
    }

    // A blue square with an <image> over all of it.
    static QByteArray svgOverBlue(const QByteArray& href)
    {
        // The href goes in unescaped, so it must hold no quote or ampersand. The rectangle is
        // painted first: a pixel stays blue unless the image on top of it is really drawn.
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"20\" height=\"20\">"
               "<rect width=\"20\" height=\"20\" fill=\"#0000ff\"/>"
               "<image width=\"20\" height=\"20\" xlink:href=\"" + href + "\"/></svg>";
    }

    // Lives as long as the test object. red.png and copied.svg lie side by side in it, which is
    // what lets a relative name point at the picture.
    QTemporaryDir m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        // The local QFile closes on return and flushes its bytes, so the picture is complete
        // before the first test runs.
        QFile red(m_folder.filePath(QStringLiteral("red.png")));
        QVERIFY(red.open(QIODevice::WriteOnly));
        red.write(redPng());
    }

    void scaledToFit_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<double>("maxDimension");
        QTest::addColumn<QSize>("expected");

        QTest::newRow("tiny stays itself") << QSize(80, 60) << 120.0 << QSize(80, 60);
        // The longer side sets the factor: 120 / 4000 = 0.03, and 3000 * 0.03 = 90.
        QTest::newRow("wide thumbnail") << QSize(4000, 3000) << 120.0 << QSize(120, 90);
        QTest::newRow("wide medium") << QSize(4000, 3000) << 1024.0 << QSize(1024, 768);
        // 300 * 1024 / 2000 = 153.6, so the width becomes 154; cutting off the fraction would give
        // 153.
        QTest::newRow("tall, half rounds up") << QSize(300, 2000) << 1024.0 << QSize(154, 1024);
        QTest::newRow("exactly the limit") << QSize(120, 40) << 120.0 << QSize(120, 40);
        // 1 * 120 / 5000 = 0.024 rounds to a width of 0, and an image without width is null. The
        // source is expected back instead, although its height is above the limit.
        QTest::newRow("a side rounding to zero keeps the source") << QSize(1, 5000) << 120.0 << QSize(1, 5000);
    }

    void scaledToFit()
    {
        QFETCH(QSize, source);
        QFETCH(double, maxDimension);
        QFETCH(QSize, expected);
        QImage image(source, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QImage scaled = ImageCodec::scaledToFit(image, maxDimension);
        QCOMPARE(scaled.size(), expected);
        // Guards against a result of the right size whose pixels were never filled.
        QCOMPARE(scaled.pixelColor(scaled.width() / 2, scaled.height() / 2), QColor(Qt::blue));
    }

    void scalingANullImageGivesItBack()
    {
        QVERIFY(ImageCodec::scaledToFit(QImage(), 120).isNull());
    }

    void pngOfEqualPixelsIsEqualWhateverTheMetadata()
    {
        QImage plain(5, 4, QImage::Format_ARGB32);
        plain.fill(QColor(10, 20, 30, 128));
        // The round trip must leave the pixels equal for the comparison to mean anything. At alpha
        // 128 these values survive the rounding: 10 becomes 5 when premultiplied and 10 again
        // afterwards, 20 goes through 10, and 30 through 15.
        QImage tagged = plain.convertToFormat(QImage::Format_ARGB32_Premultiplied).convertToFormat(QImage::Format_ARGB32);
        tagged.setText("Comment", "made elsewhere");
        tagged.setDotsPerMeterX(11811);
        QCOMPARE(ImageCodec::pngData(plain), ImageCodec::pngData(tagged));

        // The format has an alpha channel but every pixel is opaque. Equal bytes with the RGB888
        // image mean the encoder has to go by the pixels, not by the format.
        QImage opaqueWithAlpha(5, 4, QImage::Format_ARGB32_Premultiplied);
        opaqueWithAlpha.fill(Qt::red);
        QImage opaque(5, 4, QImage::Format_RGB888);
        opaque.fill(Qt::red);
        QCOMPARE(ImageCodec::pngData(opaqueWithAlpha), ImageCodec::pngData(opaque));
        QVERIFY(ImageCodec::pngData(opaque) != ImageCodec::pngData(plain));
        QVERIFY(!ImageCodec::decode(*ImageCodec::pngData(opaque))->hasAlphaChannel());
        QVERIFY(ImageCodec::decode(*ImageCodec::pngData(plain))->hasAlphaChannel());
        QCOMPARE(ImageCodec::pngData(QImage()), std::nullopt);
    }

    void jpegPutsTransparencyOnWhite()
    {
        // The left half stays transparent and the right half turns black. Transparent pixels here
        // have zero colour values, so merely dropping the alpha would make the left half black
        // too.
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int y = 0; y < 20; ++y) {
            for (int x = 20; x < 40; ++x)
                image.setPixelColor(x, y, Qt::black);
        }
        const auto jpeg = ImageCodec::jpegDataOnWhite(image, 0.82);
        QVERIFY(jpeg);
        QVERIFY(jpeg->startsWith("\xFF\xD8"));
        const auto decoded = ImageCodec::decode(*jpeg);
        QVERIFY(decoded);
        QCOMPARE(decoded->size(), QSize(40, 20));
        // JPEG is lossy, hence limits instead of exact colours. The samples at x = 5 and x = 35
        // keep away from the edge at x = 20, where compression smears black and white into each
        // other.
        QVERIFY(decoded->pixelColor(5, 10).lightness() > 245);
        QVERIFY(decoded->pixelColor(35, 10).lightness() < 10);
        QCOMPARE(ImageCodec::jpegDataOnWhite(QImage(), 0.82), std::nullopt);
    }

    void badInputDecodesToNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");

        QImage small(2, 2, QImage::Format_RGB32);
        small.fill(Qt::green);
        const QByteArray png = *ImageCodec::pngData(small);
        QTest::newRow("valid") << png << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("garbage") << QByteArray("definitely not an image") << false;
        // Bytes that begin as a valid PNG must not yield a partly filled image.
        QTest::newRow("truncated png") << png.left(png.size() / 2) << false;
        QTest::newRow("png signature only") << png.left(8) << false;
    }

    void badInputDecodesToNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        // Compares the optional itself, so a null image wrapped in a filled optional would count
        // as decoded and fail the bad rows.
        QCOMPARE(ImageCodec::decode(bytes).has_value(), decodes);
    }

    void wholePngs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("whole");

        QImage small(2, 2, QImage::Format_ARGB32);
        small.fill(Qt::transparent);
        const QByteArray png = *ImageCodec::pngData(small);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "JPEG");
        QTest::newRow("png") << png << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("jpeg") << jpeg << false;
        // The end chunk is 12 bytes: length, type and checksum of 4 each. Dropping one byte cuts
        // the checksum.
        QTest::newRow("truncated before its end chunk") << png.left(png.size() - 1) << false;
        QTest::newRow("signature only") << png.left(8) << false;
        // These 20 bytes start and end as a PNG does but have no header chunk or pixel data, so
        // looking at both ends alone is not enough.
        QTest::newRow("signature and end chunk only") << png.left(8) + png.right(12) << false;
        QTest::newRow("bytes after its end chunk") << png + "more" << false;
    }

    void wholePngs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, whole);
        QCOMPARE(ImageCodec::isWholePng(bytes), whole);
    }

    void imagesAboveThePixelLimitAreRefused()
    {
        // A one-bit image keeps the test's own memory small; the header announces the size.
        QImage huge(8200, 8200, QImage::Format_Mono);
        huge.fill(0);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(QImageWriter(&buffer, "png").write(huge));
        // Keeps the premise true: if the limit were raised to 67,240,000 pixels or more, the test
        // would fail here rather than at the decoding.
        QVERIFY(qint64(8200) * 8200 > ImageCodec::maxPixelCount);
        QCOMPARE(ImageCodec::decode(png), std::nullopt);
    }

    // A copied SVG draws only what it holds: an <image> naming a file, directly, relative to the
    // document or through an SVG in a data URI, draws nothing (and the file is not opened); a
    // picture in a data URI is drawn.
    void svgDrawsOnlyWhatItHolds_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<bool>("drawn");
        const QString red = m_folder.filePath(QStringLiteral("red.png"));
        const QByteArray nested = svgOverBlue(red.toUtf8()).toBase64();
        QTest::newRow("a file's path") << red << false << false;
        // Goes through a file because a relative name needs a document with a folder; bare bytes
        // have none.
        QTest::newRow("a path relative to the document") << QStringLiteral("red.png") << true << false;
        QTest::newRow("an SVG in a data URI naming the file") << QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(nested) << false << false;
        // The counterpart to the other rows: it shows that their blue does not come from images
        // never being drawn at all.
        QTest::newRow("a picture in a data URI") << QStringLiteral("data:image/png;base64,") + QString::fromLatin1(redPng().toBase64()) << false << true;
    }

    void svgDrawsOnlyWhatItHolds()
    {
        QFETCH(QString, href);
        QFETCH(bool, fromFile);
        QFETCH(bool, drawn);
        // A blue pixel would also result from trying to load the file and failing. Treating this
        // message as a failure catches such an attempt.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Could not create image")));
        const QByteArray svg = svgOverBlue(href.toUtf8());
        std::optional<QImage> image;
        if (fromFile) {
            QFile file(m_folder.filePath(QStringLiteral("copied.svg")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(svg);
            // The bytes must be flushed before decodeFile opens the same path.
            file.close();
            QVERIFY(ImageCodec::announcesImageFile(file.fileName()));
            image = ImageCodec::decodeFile(file.fileName());
        } else {
            QVERIFY(ImageCodec::announcesImage(svg));
            image = ImageCodec::decode(svg);
        }
        QVERIFY(image);
        QCOMPARE(image->pixelColor(10, 10), drawn ? QColor(Qt::red) : QColor(Qt::blue));
    }

    void filesThatAreEmptyMissingOrBrokenGiveNothing()
    {
        QTemporaryDir dir;
        const QString empty = dir.filePath("empty.png");
        const QString broken = dir.filePath("broken.png");
        // Opening for writing creates the file, and the temporary QFile closes it at once with
        // nothing in it.
        QFile(empty).open(QIODevice::WriteOnly);
        QFile brokenFile(broken);
        QVERIFY(brokenFile.open(QIODevice::WriteOnly));
        brokenFile.write("\x89PNG\r\n\x1a\n\0\0\0\rIHDR");
        brokenFile.close();
        QCOMPARE(ImageCodec::decodeFile(empty), std::nullopt);
        QCOMPARE(ImageCodec::decodeFile(broken), std::nullopt);
        QCOMPARE(ImageCodec::decodeFile(dir.filePath("missing.png")), std::nullopt);
        QCOMPARE(ImageCodec::decodeFile(dir.path()), std::nullopt);
    }

    // A copied file's address may name a pipe (whose open waits for a writer) or a device that
    // never ends: neither is opened as an image.
    void onlyRegularFilesAreOpened()
    {
        QTemporaryDir dir;
        const QString pipe = dir.filePath("pipe.png");
        // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the
        // test instead of failing it.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // The link has an image's suffix, so the kind of file must be judged by the link's target
        // and not by its name.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath("zero.png")));
        for (const QString& path : { pipe, dir.filePath("zero.png"), QStringLiteral("/dev/zero") }) {
            QCOMPARE(ImageCodec::decodeFile(path), std::nullopt);
            QVERIFY(!ImageCodec::announcesImageFile(path));
        }
    }
};

QTEST_MAIN(tst_ImageCodec)
#include "tst_ImageCodec.moc"
