/*
 * Checks that symbol names lead to drawn glyphs, that a glyph takes exactly the tint asked for,
 * and that button icons follow the application palette. Most checks read the pixels of the
 * rendered image, as the colour that reaches the screen is what counts. Repeated requests are
 * compared by pixmap cache key, and unknown names must give null results.
 */
#include "Views/Components/IconButtonLabel.h"
#include "Views/Components/SymbolIcons.h"

#include <QApplication>
#include <QTest>

class tst_SymbolIcons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everySymbolDrawsATintedGlyph_data()
    {
        QTest::addColumn<QString>("symbol");
        for (const QString& symbol : SymbolIcons::symbolNames())
            QTest::newRow(qPrintable(symbol)) << symbol;
    }

    // Offscreen there is no icon theme: every symbol must come from our own drawings.
    void everySymbolDrawsATintedGlyph()
    {
        QFETCH(QString, symbol);
        QVERIFY(!SymbolIcons::icon(symbol).isNull());
        const QPixmap pixmap = SymbolIcons::tintedPixmap(symbol, 16, QColor(255, 0, 0), 2.0);
        QVERIFY(!pixmap.isNull());
        // A side of 16 at ratio 2.0 makes 32 by 32 pixels, because QPixmap::size() counts device
        // pixels.
        QCOMPARE(pixmap.size(), QSize(32, 32));
        const QImage image = pixmap.toImage();
        int covered = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor color = image.pixelColor(x, y);
                if (color.alpha() == 0)
                    continue;
                ++covered;
                // pixelColor() returns the colour without its alpha multiplied in, so even the
                // soft edges of a pure red glyph have no green or blue. Any trace of them would be
                // the drawing's own colour showing through the tint.
                QCOMPARE(color.green(), 0);
                QCOMPARE(color.blue(), 0);
            }
        }
        // At least 21 of the 1024 pixels must be painted, which rules out a pixmap that is valid
        // but empty.
        QVERIFY2(covered > 20, "the glyph draws something");
    }

    // Animated views ask for their glyph on every frame: it is drawn once, for each colour and size.
    void aTintedGlyphIsDrawnOnce()
    {
        const QString symbol = QStringLiteral("stop.fill");
        const QPixmap first = SymbolIcons::tintedPixmap(symbol, 9, Qt::white, 1.0);
        // Copies of a pixmap share one cache key, while a newly drawn one gets its own. Equal keys
        // therefore show that nothing was drawn again.
        QCOMPARE(SymbolIcons::tintedPixmap(symbol, 9, Qt::white, 1.0).cacheKey(), first.cacheKey());
        // Colour, side and ratio are changed one at a time, so leaving any of them out of the
        // lookup would fail its own line.
        QVERIFY(SymbolIcons::tintedPixmap(symbol, 9, Qt::red, 1.0).cacheKey() != first.cacheKey());
        QVERIFY(SymbolIcons::tintedPixmap(symbol, 12, Qt::white, 1.0).cacheKey() != first.cacheKey());
        QVERIFY(SymbolIcons::tintedPixmap(symbol, 9, Qt::white, 2.0).cacheKey() != first.cacheKey());
    }

    void namesFollowTheIconThemeSpecification()
    {
        QCOMPARE(SymbolIcons::themeName(QStringLiteral("magnifyingglass")), QStringLiteral("edit-find"));
        QCOMPARE(SymbolIcons::themeName(QStringLiteral("trash")), QStringLiteral("edit-delete"));
        QVERIFY(SymbolIcons::icon(QStringLiteral("no.such.symbol")).isNull());
        QVERIFY(SymbolIcons::tintedPixmap(QStringLiteral("no.such.symbol"), 16, Qt::red, 1).isNull());
    }

    // Button symbols follow the application palette as it is when they paint, theme changes included.
    void buttonIconTakesThePaletteTextColours()
    {
        const QPalette original = QApplication::palette();
        const auto glyphColour = [](QIcon::Mode mode) {
            const QImage image = SymbolIcons::buttonIcon(QStringLiteral("doc.on.doc")).pixmap(QSize(24, 24), mode).toImage();
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    // Only a fully opaque pixel carries the exact tint, as rounding can shift the
                    // colour of a soft edge. If there is none, the invalid colour returned below
                    // fails the comparison.
                    if (image.pixelColor(x, y).alpha() == 255)
                        return image.pixelColor(x, y);
                }
            }
            return QColor();
        };
        QPalette palette = original;
        palette.setColor(QPalette::Active, QPalette::ButtonText, QColor(10, 200, 30));
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
        QApplication::setPalette(palette);
        QCOMPARE(glyphColour(QIcon::Normal), QColor(10, 200, 30));
        QCOMPARE(glyphColour(QIcon::Disabled), QColor(120, 120, 120));
        // A second change of the same colour catches a glyph that was kept from the first palette.
        palette.setColor(QPalette::Active, QPalette::ButtonText, QColor(250, 250, 250));
        QApplication::setPalette(palette);
        QCOMPARE(glyphColour(QIcon::Normal), QColor(250, 250, 250));
        // The palette belongs to the whole application, so it is put back for the tests that
        // follow.
        QApplication::setPalette(original);
        QVERIFY(SymbolIcons::buttonIcon(QStringLiteral("no.such.symbol")).isNull());
    }

    void labelIsAClickableSquare()
    {
        IconButtonLabel label(QStringLiteral("xmark.circle.fill"), 10, Qt::gray, 18);
        QCOMPARE(label.size(), QSize(18, 18));
        int clicks = 0;
        connect(&label, &QAbstractButton::clicked, this, [&] { ++clicks; });
        label.show();
        // The click lands one pixel in from the corner, so the whole square has to react and not
        // just the middle.
        QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(clicks, 1);
        QVERIFY(!label.grab().isNull());
    }
};

QTEST_MAIN(tst_SymbolIcons)
#include "tst_SymbolIcons.moc"
