/*
 * Plays edge and corner drags on a ClickThroughPanel with synthetic mouse events and compares its
 * final geometry. Each data row starts from the same 400x300 frame at (100, 100), with 300x200
 * passed to the constructor as the least size. The events go straight to the child widget under
 * the grip, so neither a real pointer nor a window manager takes part.
 */
#include "App/ClickThroughPanel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace {

void sendMouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
{
    // Mapped anew for each event: a left or top drag moves the panel, so the same global point
    // then has another local position.
    const QPointF local = target->mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// On the offscreen platform, as on a layer of a Wayland desktop, nothing resizes a window for us.
class tst_ClickThroughPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void edgeDragResizesByHand_data()
    {
        QTest::addColumn<QPoint>("grip"); // a point on the grip, from the panel's top-left corner
        QTest::addColumn<QPoint>("drag");
        QTest::addColumn<QRect>("frame");
        QTest::newRow("right edge") << QPoint(398, 150) << QPoint(50, 20) << QRect(100, 100, 450, 300);
        QTest::newRow("left edge") << QPoint(1, 150) << QPoint(-30, 0) << QRect(70, 100, 430, 300);
        QTest::newRow("top-left corner") << QPoint(1, 1) << QPoint(20, 40) << QRect(120, 140, 380, 260);
        // The left edge would go from 100 to 250 and leave a width of 250. It stops at 200
        // instead, where the width is 300 and the right edge is still at 500.
        QTest::newRow("left edge held at the least width") << QPoint(1, 150) << QPoint(150, 0)
                                                           << QRect(200, 100, 300, 300);
        QTest::newRow("bottom edge held at the least height") << QPoint(200, 298) << QPoint(0, -200)
                                                              << QRect(100, 100, 400, 200);
    }

    void edgeDragResizesByHand()
    {
        QFETCH(QPoint, grip);
        QFETCH(QPoint, drag);
        QFETCH(QRect, frame);
        ClickThroughPanel panel(QStringLiteral("panel"), QSize(300, 200), std::nullopt);
        panel.setGeometry(100, 100, 400, 300);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QWidget* target = panel.childAt(grip);
        QVERIFY(target);
        // Taken once, before the drag: mapping the grip again later would follow a panel that has
        // moved.
        const QPoint start = panel.mapToGlobal(grip);

        sendMouse(target, QEvent::MouseButtonPress, start, Qt::LeftButton);
        sendMouse(target, QEvent::MouseMove, start + drag / 2, Qt::LeftButton);
        sendMouse(target, QEvent::MouseMove, start + drag, Qt::LeftButton);
        sendMouse(target, QEvent::MouseButtonRelease, start + drag, Qt::NoButton);
        QCOMPARE(panel.geometry(), frame);

        // Moves after the release resize nothing.
        sendMouse(target, QEvent::MouseMove, start + drag * 2, Qt::NoButton);
        QCOMPARE(panel.geometry(), frame);
    }
};

QTEST_MAIN(tst_ClickThroughPanel)
#include "tst_ClickThroughPanel.moc"
