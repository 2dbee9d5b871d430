/*
 * Checks that a geometry change made on the native QWindow reaches the listeners of
 * WidgetWindowSystem, and that frame() gives the new rectangle by then.
 */
#include "App/WidgetWindowSystem.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

// A widget's window moved or resized by the window system, not through the widget: whoever hears
// of the change reads the new frame.
class tst_WidgetWindowSystem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changesByTheWindowSystemAreToldWithTheNewFrame_data()
    {
        QTest::addColumn<QRect>("changed");
        // Each row changes one thing against the start of (100, 100) and 280 by 480: the first
        // only the position, the second only the height.
        QTest::newRow("moved") << QRect(300, 200, 280, 480);
        QTest::newRow("resized") << QRect(100, 100, 280, 600);
    }
    void changesByTheWindowSystemAreToldWithTheNewFrame()
    {
        QFETCH(QRect, changed);
        WidgetWindowSystem system;
        QWidget panel(nullptr, Qt::Window | Qt::FramelessWindowHint);
        panel.setGeometry(100, 100, 280, 480);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QWindow* window = panel.windowHandle();
        QList<QRectF> told;
        // The frame is read inside the slot, since a read after the wait could hide a value that
        // was still old when the signal came.
        const auto record = [&](QWindow* changedWindow) {
            if (changedWindow == window)
                told << system.frame(window);
        };
        connect(&system, &WindowSystem::windowMoved, this, record);
        connect(&system, &WindowSystem::windowResized, this, record);

        window->setGeometry(changed);
        QTRY_VERIFY(!told.isEmpty());
        // One change may be reported more than once, so only the last report is compared.
        QCOMPARE(told.last(), QRectF(changed));
        QCOMPARE(system.frame(window), QRectF(changed));
    }
};

QTEST_MAIN(tst_WidgetWindowSystem)
#include "tst_WidgetWindowSystem.moc"
