/*
 * Checks the arithmetic that places a main panel and a detail panel on one or more screens, using
 * plain rectangles and no real windows. The placement tests chain two steps: an origin for the
 * main panel is computed first, from the pointer or from the screen list alone, and the detail
 * frame is then docked to that result. Other tests go the opposite way, docking main to a detail
 * frame, or check the half-pixel threshold and the lookup of a panel's screen. Most tests are
 * table-driven, and they share the screens and the main panel size defined at the top.
 */
#include "App/PanelGeometry.h"

#include <QTest>

using namespace PanelGeometry;

namespace {

using Screens = std::vector<ScreenGeometry>;

// A 1920 × 1080 primary screen with a 30 px top bar, and a smaller one to its left.
const ScreenGeometry wide { QRectF(0, 0, 1920, 1080), QRectF(0, 30, 1920, 1050) };
// Spans x -1280 to 0 and y 200 to 920, so it meets the wide screen at x = 0 but leaves a gap above
// y 200 that belongs to neither.
const ScreenGeometry leftOfWide { QRectF(-1280, 200, 1280, 720), QRectF(-1280, 200, 1280, 720) };
// At 400 px it is lower than the 480 px main panel, which forces the vertical overflow cases.
const ScreenGeometry low { QRectF(0, 0, 1024, 400), QRectF(0, 0, 1024, 400) };
const QSizeF mainSize(280, 480);

} // namespace

// The macro specializes a Qt template, so it has to stand in the global namespace, outside the
// anonymous one.
Q_DECLARE_METATYPE(Screens)

class tst_PanelGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected values rest on a 4 px gap between the panels. For a pointer at (600, 500), main
    // x is 600 - 12 - 280 = 308 and y is 500 - 240 = 260; detail x is then 308 + 280 + 4 = 592.
    void placesMainPanelBesidePointer_data()
    {
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QPointF>("mainOrigin");
        QTest::addColumn<QRectF>("detail");

        // Both sides free: the side away from the screen's centre, 12 px off, centred on the pointer.
        QTest::newRow("room, left of centre opens left") << Screens { wide } << QPointF(600, 500) << QPointF(308, 260)
                                                         << QRectF(592, 260, 680, 480);
        // Docked on the right, detail would end at 1312 + 284 + 680 = 2276, past 1920, so it goes
        // to 1312 - 4 - 680 = 628.
        QTest::newRow("room, right of centre opens right, detail flips left")
            << Screens { wide } << QPointF(1300, 500) << QPointF(1312, 260) << QRectF(628, 260, 680, 480);
        // The centre is that of the visible frame: y is 30 + 1050 / 2 = 555, not 540.
        QTest::newRow("exactly at the centre opens right") << Screens { wide } << QPointF(960, 555) << QPointF(972, 315)
                                                           << QRectF(288, 315, 680, 480);
        QTest::newRow("near the right edge") << Screens { wide } << QPointF(1900, 500) << QPointF(1608, 260)
                                             << QRectF(924, 260, 680, 480);
        QTest::newRow("near the left edge") << Screens { wide } << QPointF(20, 500) << QPointF(32, 260)
                                            << QRectF(316, 260, 680, 480);
        QTest::newRow("near the top edge") << Screens { wide } << QPointF(600, 40) << QPointF(308, 30)
                                           << QRectF(592, 30, 680, 480);
        // Centring would give y 830; the panel is held at 1080 - 480 = 600.
        QTest::newRow("near the bottom edge") << Screens { wide } << QPointF(600, 1070) << QPointF(308, 600)
                                              << QRectF(592, 600, 680, 480);
        // Every placement on the right covers the pointer; one that does not wins.
        QTest::newRow("top-right corner") << Screens { wide } << QPointF(1900, 40) << QPointF(1608, 30)
                                          << QRectF(924, 30, 680, 480);
        QTest::newRow("second screen at negative coordinates")
            << Screens { wide, leftOfWide } << QPointF(-100, 300) << QPointF(-392, 200) << QRectF(-1076, 200, 680, 480);
        // The pointer is under the top bar, outside the visible frame but still on the screen.
        // Main starts at y 30, below the pointer, so it doesn't cover it even at x 0, without the
        // 12 px gap.
        QTest::newRow("top-left corner of a screen is on it") << Screens { wide } << QPointF(0, 0) << QPointF(0, 30)
                                                              << QRectF(284, 30, 680, 480);
        // Taller than the screen: the top edge, the panel's handle, stays on screen.
        QTest::newRow("screen lower than the panel") << Screens { low } << QPointF(300, 200) << QPointF(8, 0)
                                                     << QRectF(292, 0, 680, 480);
    }
    void placesMainPanelBesidePointer()
    {
        QFETCH(Screens, screens);
        QFETCH(QPointF, pointer);
        QFETCH(QPointF, mainOrigin);
        QFETCH(QRectF, detail);

        const auto origin = mainPanelOrigin(pointer, screens, mainSize, assumedDetailWidth);
        // A failed check returns from the test, so the empty optional is never dereferenced below.
        QVERIFY(origin);
        QCOMPARE(*origin, mainOrigin);
        const auto screen = screenAt(screens, pointer);
        QVERIFY(screen);
        QCOMPARE(dockedDetailFrame(QRectF(*origin, mainSize), QSizeF(680, 480), screen->visibleFrame), detail);
    }

    void leavesPanelWhenPointerIsOnNoScreen_data()
    {
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<QPointF>("pointer");
        QTest::newRow("no screens") << Screens {} << QPointF(10, 10);
        // Screens are half-open: x 0 is on the wide screen, x 1920 is already off it.
        QTest::newRow("right edge belongs to no screen") << Screens { wide } << QPointF(1920, 500);
        QTest::newRow("between two screens") << Screens { wide, leftOfWide } << QPointF(-100, 100);
    }
    void leavesPanelWhenPointerIsOnNoScreen()
    {
        QFETCH(Screens, screens);
        QFETCH(QPointF, pointer);
        QCOMPARE(mainPanelOrigin(pointer, screens, mainSize, assumedDetailWidth), std::nullopt);
    }

    // Where the pointer is unknown: the pair in the middle of the primary screen, kept on it.
    void centresPanelsWherePointerIsUnknown_data()
    {
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<QPointF>("mainOrigin");
        QTest::addColumn<QRectF>("detail");
        // The pair is centred as one block of 280 + 4 + 680 = 964 px, giving x (1920 - 964) / 2 =
        // 478. A different assumed detail width would shift this value.
        QTest::newRow("one screen") << Screens { wide } << QPointF(478, 315) << QRectF(762, 315, 680, 480);
        QTest::newRow("the primary screen of two") << Screens { wide, leftOfWide } << QPointF(478, 315)
                                                   << QRectF(762, 315, 680, 480);
        QTest::newRow("screen lower than the panel") << Screens { low } << QPointF(30, 0) << QRectF(314, 0, 680, 480);
    }
    void centresPanelsWherePointerIsUnknown()
    {
        QFETCH(Screens, screens);
        QFETCH(QPointF, mainOrigin);
        QFETCH(QRectF, detail);
        const auto origin = centredMainPanelOrigin(screens, mainSize, assumedDetailWidth);
        QVERIFY(origin);
        QCOMPARE(*origin, mainOrigin);
        // The first screen in the list counts as the primary one.
        QCOMPARE(dockedDetailFrame(QRectF(*origin, mainSize), QSizeF(680, 480), screens.front().visibleFrame), detail);
        QCOMPARE(centredMainPanelOrigin({}, mainSize, assumedDetailWidth), std::nullopt);
    }

    // Main takes its top and height from detail, with a floor of 480, and keeps its former side if
    // it fits there. In the first row the right side would end at 1684 + 280 = 1964, past 1920, so
    // main goes to 1000 - 284 = 716.
    void docksMainPanelToDraggedDetail_data()
    {
        QTest::addColumn<QRectF>("detail");
        QTest::addColumn<QRectF>("main");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("was right, no room there: goes left, takes the height")
            << QRectF(1000, 100, 680, 600) << QRectF(1700, 300, 280, 480) << QRectF(716, 100, 280, 600);
        QTest::newRow("was left, stays left, at least 480 tall")
            << QRectF(500, 200, 680, 300) << QRectF(100, 300, 280, 480) << QRectF(216, 200, 280, 480);
        QTest::newRow("was left, no room there: goes right")
            << QRectF(100, 200, 680, 500) << QRectF(0, 300, 280, 480) << QRectF(784, 200, 280, 500);
        QTest::newRow("was right with room") << QRectF(100, 200, 680, 500) << QRectF(900, 50, 280, 480)
                                             << QRectF(784, 200, 280, 500);
        QTest::newRow("detail at the bottom: main kept on screen")
            << QRectF(500, 900, 680, 180) << QRectF(100, 300, 280, 480) << QRectF(216, 600, 280, 480);
    }
    void docksMainPanelToDraggedDetail()
    {
        QFETCH(QRectF, detail);
        QFETCH(QRectF, main);
        QFETCH(QRectF, expected);
        QCOMPARE(dockedMainFrame(detail, main, wide.visibleFrame), expected);
    }

    void movesOnlyFromHalfAPixel_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("wanted");
        QTest::addColumn<bool>("moves");
        QTest::newRow("equal") << 100.0 << 100.0 << false;
        QTest::newRow("0.4 off") << 100.0 << 100.4 << false;
        // The threshold itself counts as a move; 100.5 and 99.5 are exact in binary, so rounding
        // can't blur the boundary.
        QTest::newRow("0.5 off") << 100.0 << 100.5 << true;
        QTest::newRow("0.5 off the other way") << 100.0 << 99.5 << true;
    }
    void movesOnlyFromHalfAPixel()
    {
        QFETCH(double, current);
        QFETCH(double, wanted);
        QFETCH(bool, moves);
        QCOMPARE(isOffBy(current, wanted), moves);
        QCOMPARE(isOffBy(QRectF(0, current, 10, 10), QRectF(0, wanted, 10, 10)), moves);
        // The rectangle overload has to notice a changed height as well as a changed position.
        QCOMPARE(isOffBy(QRectF(0, 0, 10, current), QRectF(0, 0, 10, wanted)), moves);
    }

    void findsTheScreenHoldingMostOfAPanel()
    {
        const Screens screens { wide, leftOfWide };
        // The panel spans x -200 to 80: 200 px lie on the left screen and 80 on the wide one.
        // Starting at -100 instead, the split is 100 to 180 and the wide screen wins.
        QCOMPARE(screenOf(screens, QRectF(-200, 300, 280, 480)), leftOfWide);
        QCOMPARE(screenOf(screens, QRectF(-100, 300, 280, 480)), wide);
        QCOMPARE(screenOf(screens, QRectF(-3000, 0, 280, 480)), std::nullopt);
    }
};

// No GUI application is needed, since screens are passed in as values.
QTEST_GUILESS_MAIN(tst_PanelGeometry)
#include "tst_PanelGeometry.moc"
