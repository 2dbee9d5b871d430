/*
 * Checks to the pixel and the millisecond how the main panel and the detail panel are placed
 * beside each other. The fake window system plays the pointer, the user's drags and the window
 * manager, while a hand-driven scheduler supplies the time. Docked panels have a gap of 4 between
 * them: the fixture starts with the main panel at x 308, so the detail panel sits at 308 + 280 + 4
 * = 592. A user's move starts tracking, and the other panel follows 30 ms after the release; moves
 * made by the program must not start it.
 */
#include "PanelFixture.h"

#include <QTest>

using namespace std::chrono_literals;

// Placement and docking through the fake window system, and the drag tracking that tells the
// user's moves from the program's.
class tst_PanelDocking : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> f;

private Q_SLOTS:
    // A new fixture for each test puts the panels back at their starting frames and the change
    // counter at 0.
    void init() { f = std::make_unique<PanelFixture>(); }
    void cleanup() { f.reset(); }

    void positionsMainPanelBesidePointer()
    {
        f->windows.pointer = QPointF(1300, 500);
        f->docking.positionPanels(&f->main);
        // The panel starts 12 to the right of the pointer, 1300 + 12, and is centred on its
        // height: 500 - 480 / 2 = 260.
        QCOMPARE(f->frame(f->main), QRectF(1312, 260, 280, 480));
        // The detail panel follows through the detail-panel update only.
        QCOMPARE(f->frame(f->detail), QRectF(592, 260, 680, 480));
        f->docking.dockDetailPanel();
        // To the right of the main panel there is no room, as it would reach to 1312 + 280 + 4 +
        // 680 = 2276. It goes to the left instead: 1312 - 4 - 680 = 628.
        QCOMPARE(f->frame(f->detail), QRectF(628, 260, 680, 480));
    }

    // Wayland tells no pointer outside our windows: the panels go to the middle of the screen.
    void unknownPointerCentresThePanels()
    {
        f->windows.pointer = std::nullopt;
        f->docking.positionPanels(&f->main);
        // The pair is centred as one block: 280 + 4 + 680 = 964 wide, so it starts 482 left of the
        // middle at x 960.
        QCOMPARE(f->frame(f->main), QRectF(478, 315, 280, 480));
        f->docking.dockDetailPanel();
        QCOMPARE(f->frame(f->detail), QRectF(762, 315, 680, 480));
    }

    void pointerOnNoScreenMovesNothing()
    {
        f->windows.pointer = QPointF(2500, 500);
        f->docking.positionPanels(&f->main);
        QCOMPARE(f->windows.programFrameChanges, 0);
        QCOMPARE(f->frame(f->main), QRectF(308, 260, 280, 480));
    }

    // A Wayland compositor without the layer shell places the panels itself.
    void placesNothingWhereTheCompositorPlacesWindows()
    {
        f->windows.windowsStayPut = false;
        // The pointer, the grabbed text and the misplaced detail panel would each give a reason to
        // move something, so the unchanged frames below depend on windowsStayPut alone. place()
        // itself does not count as a program change.
        f->windows.pointer = QPointF(1300, 500);
        f->content->grabbedText = QStringLiteral("text");
        f->windows.place(&f->detail, QRectF(0, 0, 680, 300));
        f->docking.positionPanels(&f->main);
        f->docking.dockDetailPanel();
        f->docking.dockMainPanelToDetail();
        QCOMPARE(f->windows.programFrameChanges, 0);
        QCOMPARE(f->frame(f->main), QRectF(308, 260, 280, 480));
        QCOMPARE(f->frame(f->detail), QRectF(0, 0, 680, 300));
    }

    void movesOnlyFromHalfAPixel_data()
    {
        QTest::addColumn<double>("detailX");
        QTest::addColumn<int>("changes");
        // The docked position is 592. A distance of exactly 0.5 already counts as misplaced, so
        // 592.5 is corrected and 592.4 is left alone.
        QTest::newRow("docked") << 592.0 << 0;
        QTest::newRow("0.4 px off") << 592.4 << 0;
        QTest::newRow("0.5 px off") << 592.5 << 1;
    }
    void movesOnlyFromHalfAPixel()
    {
        QFETCH(double, detailX);
        QFETCH(int, changes);
        f->windows.place(&f->detail, QRectF(detailX, 260, 680, 480));
        f->docking.dockDetailPanel();
        QCOMPARE(f->windows.programFrameChanges, changes);
        QCOMPARE(f->frame(f->detail).x(), changes ? 592.0 : detailX);
    }

    void docksOnlyAVisibleOrNeededDetailPanel()
    {
        // The last argument hides the panel. Hidden and with no text to show, it is not docked;
        // grabbed text makes it needed, and it is docked although still hidden.
        f->windows.place(&f->detail, QRectF(0, 0, 680, 300), false);
        f->docking.dockDetailPanel();
        QCOMPARE(f->windows.programFrameChanges, 0);
        f->content->grabbedText = QStringLiteral("text");
        f->docking.dockDetailPanel();
        QCOMPARE(f->frame(f->detail), QRectF(592, 260, 680, 480));
    }

    void mainPanelFollowsDraggedDetailPanel_data()
    {
        QTest::addColumn<QRectF>("dropped");
        QTest::addColumn<QRectF>("main");
        // The main panel ends 4 before the detail panel: 1000 - 4 - 280 = 716.
        QTest::newRow("to the right: main stays on its left side") << QRectF(1000, 100, 680, 480)
                                                                    << QRectF(716, 100, 280, 480);
        // On the left it would start at 0 - 4 - 280 = -284, off the screen, so it goes to 0 + 680
        // + 4 = 684.
        QTest::newRow("to the far left: main goes right, as tall as the detail panel")
            << QRectF(0, 100, 680, 700) << QRectF(684, 100, 280, 700);
        QTest::newRow("short detail panel: main at least 480") << QRectF(1000, 100, 680, 300)
                                                               << QRectF(716, 100, 280, 480);
    }
    void mainPanelFollowsDraggedDetailPanel()
    {
        QFETCH(QRectF, dropped);
        QFETCH(QRectF, main);
        // The detail panel gets its final size before the press, so the drag changes its position
        // alone.
        f->windows.place(&f->detail, QRectF(QPointF(592, 260), dropped.size()));
        f->windows.pressLeft(&f->detail);
        f->windows.userMove(&f->detail, dropped.topLeft());
        QVERIFY(f->docking.isTrackingMove());
        f->windows.releaseLeft(&f->detail);
        // One millisecond short of the 30 ms delay nothing has moved yet.
        f->scheduler.advance(29ms);
        QCOMPARE(f->frame(f->main), QRectF(308, 260, 280, 480));
        f->scheduler.advance(1ms);
        QCOMPARE(f->frame(f->main), main);
        QVERIFY(!f->docking.isTrackingMove());
    }

    void detailPanelFollowsAfterMouseUpAnywhere()
    {
        f->windows.pressLeft(&f->main);
        f->windows.userMove(&f->main, QPointF(200, 300));
        f->windows.userMove(&f->main, QPointF(100, 100));
        // The detail panel does not fight the drag.
        QCOMPARE(f->frame(f->detail), QRectF(592, 260, 680, 480));
        // The window manager holds the pointer during its move: only the global monitor hears the release.
        f->windows.releaseLeftOutside();
        f->scheduler.advance(29ms);
        QCOMPARE(f->frame(f->detail), QRectF(592, 260, 680, 480));
        f->scheduler.advance(1ms);
        // 100 + 280 + 4 = 384, with the top edge taken from the main panel.
        QCOMPARE(f->frame(f->detail), QRectF(384, 100, 680, 480));
        QVERIFY(!f->docking.isTrackingMove());
        // The monitors went with the mouse-up: a later release docks nothing.
        f->windows.place(&f->detail, QRectF(900, 500, 680, 480));
        f->windows.releaseLeftOutside();
        f->scheduler.advance(100ms);
        QCOMPARE(f->frame(f->main), QRectF(100, 100, 280, 480));
        QCOMPARE(f->scheduler.pendingCount(), 0);
    }

    void moveReportedAfterTheMouseUpDocksAtOnce()
    {
        // There is no press here, so no release will come either. The 30 ms run from the move
        // itself.
        f->windows.userMove(&f->main, QPointF(100, 100));
        QVERIFY(f->docking.isTrackingMove());
        f->scheduler.advance(30ms);
        QCOMPARE(f->frame(f->detail), QRectF(384, 100, 680, 480));
        QVERIFY(!f->docking.isTrackingMove());
    }

    void programMovesStartNoTracking()
    {
        f->windows.pointer = QPointF(1300, 500);
        f->docking.positionPanels(&f->main);
        f->docking.dockDetailPanel();
        QVERIFY(!f->docking.isTrackingMove());
        // A drag within 0.03 s after the program's move is not tracked.
        f->scheduler.advance(20ms);
        f->windows.userMove(&f->main, QPointF(1200, 200));
        QVERIFY(!f->docking.isTrackingMove());
        // Now 30 ms after the program's move, and the limit itself is already outside the ignored
        // span.
        f->scheduler.advance(10ms);
        f->windows.userMove(&f->main, QPointF(1100, 200));
        QVERIFY(f->docking.isTrackingMove());
    }

    void lateConfirmationOfProgramMoveStartsNoTracking()
    {
        f->windows.confirmChangesLater = true;
        f->windows.pointer = QPointF(1300, 500);
        f->docking.positionPanels(&f->main);
        f->docking.dockDetailPanel();
        // Far beyond the 30 ms in which moves are ignored, so the late confirmations have to be
        // told from a user's move by something other than the time.
        f->scheduler.advance(100ms);
        f->windows.deliverConfirmations();
        QVERIFY(!f->docking.isTrackingMove());
        QCOMPARE(f->scheduler.pendingCount(), 0);
    }

    void userResizeOfMainPanelDocksDetailPanel()
    {
        // A resize docks at once, without the delay of a drag, and the detail panel takes over the
        // new height.
        f->windows.userResize(&f->main, QSizeF(280, 600));
        QCOMPARE(f->frame(f->detail), QRectF(592, 260, 680, 600));
        // The program's own resize of the main panel docks nothing.
        f->windows.place(&f->detail, QRectF(0, 0, 680, 600));
        f->windows.place(&f->main, QRectF(1000, 100, 280, 480));
        f->docking.dockMainPanelToDetail();
        // x is 0 + 680 + 4, and the height is the detail panel's 600. The top is 30 rather than 0,
        // so the panel is kept below the top edge of the screen's usable area.
        QCOMPARE(f->frame(f->main), QRectF(684, 30, 280, 600));
        // The main panel has just grown from 480 to 600. Had that been taken for a user's resize,
        // the detail panel would have been docked to it.
        QCOMPARE(f->frame(f->detail), QRectF(0, 0, 680, 600));
    }
};

QTEST_MAIN(tst_PanelDocking)
#include "tst_PanelDocking.moc"
