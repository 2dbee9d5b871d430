#include "Views/Components/IconButtonLabel.h"
#include "Views/Components/SymbolIcons.h"

#include <QApplication>
#include <QImage>
#include <QTest>

// Glyphs on a screen scaled by two (QT_SCALE_FACTOR=2, set before the application starts): each is
// drawn for the ratio it is asked for, at its logical size, centred where its button puts it.
class tst_SymbolScaling : public QObject {
    Q_OBJECT

    static void addSymbolRows()
    {
        QTest::addColumn<QString>("symbol");
        for (const char* symbol : { "sparkles", "star.fill", "note.text", "xmark.circle.fill" })
            QTest::newRow(symbol) << QString::fromLatin1(symbol);
    }

    // The box of the pixels of `image` that are mostly `colour`.
    static QRect paintedBox(const QImage& image, const QColor& colour)
    {
        QRect box;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() > 128 && qAbs(pixel.red() - colour.red()) < 40 && pixel.green() < 80 && pixel.blue() < 80)
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    }

private Q_SLOTS:
    void initTestCase() { QCOMPARE(qApp->devicePixelRatio(), 2.0); }

    void pixmapTakesTheRatioAskedFor_data() { addSymbolRows(); }

    void pixmapTakesTheRatioAskedFor()
    {
        QFETCH(QString, symbol);
        for (const qreal ratio : { 1.0, 1.5, 2.0 }) {
            const QPixmap glyph = SymbolIcons::tintedPixmap(symbol, 14, Qt::red, ratio);
            QVERIFY(!glyph.isNull());
            QCOMPARE(glyph.devicePixelRatio(), ratio);
            QCOMPARE(glyph.deviceIndependentSize(), QSizeF(14, 14));
        }
    }

    void buttonGlyphIsCentredAtItsSize_data() { addSymbolRows(); }

    void buttonGlyphIsCentredAtItsSize()
    {
        QFETCH(QString, symbol);
        IconButtonLabel button(symbol, 12, Qt::red, 22);
        const QImage picture = button.grab().toImage();
        QCOMPARE(picture.size(), QSize(44, 44));
        const QRect painted = paintedBox(picture, Qt::red);
        QVERIFY(!painted.isEmpty());
        // The glyph's own square, in pixels of the screen: 2 × its side, in the middle.
        const int side = 2 * IconButtonLabel::glyphSide(12);
        const QRect square((44 - side) / 2, (44 - side) / 2, side, side);
        QVERIFY2(square.contains(painted), qPrintable(QStringLiteral("painted %1,%2 %3x%4").arg(painted.x()).arg(painted.y())
                                                           .arg(painted.width()).arg(painted.height())));
        QVERIFY2(painted.width() > side / 2 || painted.height() > side / 2, "the glyph is drawn too small");
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    tst_SymbolScaling test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SymbolScaling.moc"
