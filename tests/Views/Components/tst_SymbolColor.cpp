/*
 * Checks the contrast arithmetic on known colour pairs, then uses it to judge the symbol colours
 * chosen for each test palette. The _data functions build the rows first, and QTest runs the test
 * of the same name once for each row. The chosen colours must reach the minimum contrast on the
 * surfaces that symbols are drawn on.
 */
#include "TestPalettes.h"
#include "Views/Components/SymbolColor.h"

#include <QApplication>
#include <QTest>

namespace {

void addPaletteRows()
{
    // The column's name and type must match the QFETCH of the tests that use these rows.
    QTest::addColumn<QPalette>("palette");
    for (const auto& [name, palette] : TestPalettes::all())
        QTest::newRow(qPrintable(name)) << palette;
}

} // namespace

class tst_SymbolColor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void contrastRatioOfKnownPairs_data()
    {
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("ratio");
        // White has luminance 1 and black 0, so the ratio is (1 + 0.05) / (0 + 0.05) = 21, the
        // largest there is.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same colour") << QColor(0x80, 0x80, 0x80) << QColor(0x80, 0x80, 0x80) << 1.0;
        QTest::newRow("order does not matter") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::newRow("grey on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        // The icon theme's fixed dark glyph on a dark button: what made the symbols vanish.
        QTest::newRow("dark glyph on dark button") << QColor(0x2e, 0x34, 0x36) << QColor(0x50, 0x50, 0x52) << 1.57;
        // The foreground is blended over the background before measuring: black at 128/255 on
        // white becomes a mid grey of about 127, which gives 4.0 and not 21.
        QTest::newRow("half-transparent black on white") << QColor(0, 0, 0, 128) << QColor(Qt::white) << 4.0;
    }

    void contrastRatioOfKnownPairs()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(double, ratio);
        // The expected ratios are rounded to two decimals, so the comparison allows 0.02. A
        // failure prints the ratio that was measured.
        QVERIFY2(qAbs(SymbolColor::contrastRatio(foreground, background) - ratio) < 0.02,
                 qPrintable(QString::number(SymbolColor::contrastRatio(foreground, background))));
    }

    void enabledButtonSymbolsRead_data() { addPaletteRows(); }

    // Every symbol on a button, in a pane header, a menu or Preferences, takes the button text colour.
    void enabledButtonSymbolsRead()
    {
        QFETCH(QPalette, palette);
        const QColor symbol = SymbolColor::onButton(palette, true);
        QCOMPARE(symbol, palette.color(QPalette::Active, QPalette::ButtonText));
        QVERIFY(SymbolColor::contrastRatio(symbol, palette.color(QPalette::Button)) >= SymbolColor::minimumContrast);
        QVERIFY(SymbolColor::contrastRatio(symbol, SymbolColor::cardBackground(palette)) >= SymbolColor::minimumContrast);
        // The disabled symbol must match the palette's disabled text, but it is not held to the
        // minimum contrast.
        QCOMPARE(SymbolColor::onButton(palette, false), palette.color(QPalette::Disabled, QPalette::ButtonText));
    }

    void steppedBackSymbolsKeepTheirContrast_data()
    {
        QTest::addColumn<QPalette>("palette");
        // The colour is worked out while the rows are built, so one test body can judge both the
        // secondary shades and the red.
        QTest::addColumn<QColor>("wanted");
        for (const auto& [name, palette] : TestPalettes::all()) {
            // The opacities of the panels' secondary symbols, and the delete symbol's red.
            for (const double opacity : { 1.0, 0.85, 0.75, 0.7 })
                QTest::addRow("%s, secondary at %.2f", qPrintable(name), opacity) << palette << SymbolColor::secondary(palette, opacity);
            // An alpha of 217 is about 85% opaque, so this row also checks that a translucent
            // input comes back opaque.
            QTest::addRow("%s, red", qPrintable(name)) << palette << SymbolColor::readable(QColor(255, 59, 48, 217), palette);
        }
    }

    void steppedBackSymbolsKeepTheirContrast()
    {
        QFETCH(QPalette, palette);
        QFETCH(QColor, wanted);
        // An opaque result looks the same on the window and on a card, so the two ratios below
        // judge one and the same colour.
        QCOMPARE(wanted.alpha(), 255);
        QVERIFY(SymbolColor::contrastRatio(wanted, SymbolColor::windowBackground(palette)) >= SymbolColor::minimumContrast);
        QVERIFY(SymbolColor::contrastRatio(wanted, SymbolColor::cardBackground(palette)) >= SymbolColor::minimumContrast);
    }

    // A colour that already reads is left as it is: the secondary shade stays lighter than the text.
    void readableColourIsKeptWhenItReads()
    {
        const QPalette light = TestPalettes::light();
        QCOMPARE(SymbolColor::readable(Qt::black, light), QColor(Qt::black));
        const QColor red = SymbolColor::readable(QColor(255, 59, 48, 217), light);
        // Whatever is done for the contrast, the hue must survive: red stays more than 60 levels
        // above green, where a grey would have them equal.
        QVERIFY(red.red() > red.green() + 60);
    }
};

QTEST_MAIN(tst_SymbolColor)
#include "tst_SymbolColor.moc"
