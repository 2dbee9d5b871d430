/*
 * Checks QtWindowSystem against real windows and real input. Each test makes its own
 * QtWindowSystem, shows frameless windows at known coordinates and compares the signals, monitors
 * and queries with what was done to those windows. Clicks come from an xdotool process and the
 * keyboard grab from a second X connection, so their effects reach Qt through its event loop. That
 * is why the checks wait with the QTRY macros before they compare anything directly.
 */
#include "Platform/QtWindowSystem.h"
#include "Platform/Xcb.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

// The window system on a real X server with a window manager, driven by xdotool.
class tst_QtWindowSystemX11 : public QObject {
    Q_OBJECT

    static void xdotool(const QStringList& arguments)
    {
        // execute() blocks until xdotool has exited and gives a negative value if it cannot start.
        // A failed comparison returns from this helper only; the calling test goes on to its own
        // checks.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
    }

    static std::unique_ptr<QWindow> shownWindow(const QRect& geometry)
    {
        auto window = std::make_unique<QWindow>();
        // With no frame from the window manager, the outer frame equals the geometry set here,
        // which the comparison with QRectF(300, 200, 200, 150) relies on.
        window->setFlags(Qt::Window | Qt::FramelessWindowHint);
        window->setGeometry(geometry);
        window->show();
        // Showing and activating are only requests to the window manager, so callers wait for
        // exposure or activation before they use the window.
        window->requestActivate();
        return window;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips all the tests of the class.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server with a window manager (QT_QPA_PLATFORM=xcb)");
    }

    void reportsScreensFramesAndMoves()
    {
        QtWindowSystem system;
        QVERIFY(!system.screens().empty());
        QCOMPARE(system.screens().front().frame, QRectF(QGuiApplication::primaryScreen()->geometry()));

        auto window = shownWindow(QRect(100, 100, 200, 150));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QList<QWindow*> moved;
        connect(&system, &WindowSystem::windowMoved, this, [&](QWindow* window) { moved << window; });
        system.setFrameOrigin(window.get(), QPointF(300, 200));
        // Asks only whether the window is among those reported, as one move may be reported more
        // than once.
        QTRY_VERIFY(moved.contains(window.get()));
        QTRY_COMPARE(system.frame(window.get()), QRectF(300, 200, 200, 150));
        QVERIFY(system.isVisible(window.get()));
        system.orderOut(window.get());
        QVERIFY(!system.isVisible(window.get()));
    }

    void seesLeftButtonsInsideAndMouseUpsAnywhere()
    {
        QtWindowSystem system;
        auto window = shownWindow(QRect(100, 100, 200, 150));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QSignalSpy down(&system, &WindowSystem::leftMouseDown);
        QSignalSpy up(&system, &WindowSystem::leftMouseUp);
        int global = 0;
        int local = 0;
        const auto globalToken = system.addGlobalMouseUpMonitor([&] { ++global; });
        const auto localToken = system.addLocalMouseUpMonitor([&] { ++local; });
        // Both tokens are optionals; they are dereferenced below to remove the monitors.
        QVERIFY(globalToken && localToken);

        // The window covers x 100 to 299 and y 100 to 249, so 150, 150 is inside it.
        xdotool({ "mousemove", "150", "150", "click", "1" });
        // The release follows the press, so once it has been counted the press can be compared
        // without waiting.
        QTRY_COMPARE(up.count(), 1);
        QCOMPARE(down.count(), 1);
        QTRY_COMPARE(global, 1);
        QCOMPARE(local, 1);

        // Outside the application only the global monitor hears it.
        xdotool({ "mousemove", "900", "700", "click", "1" });
        // Waiting for the global count first shows that the click was noticed, which gives the
        // unchanged local counts their meaning.
        QTRY_COMPARE(global, 2);
        QCOMPARE(local, 1);
        QCOMPARE(up.count(), 1);

        system.removeMonitor(*globalToken);
        system.removeMonitor(*localToken);
        xdotool({ "mousemove", "150", "150", "click", "1" });
        // The signal does not need the monitors: its second count shows that the click arrived
        // while both monitor counts stay as they were.
        QTRY_COMPARE(up.count(), 2);
        QCOMPARE(global, 2);
        QCOMPARE(local, 1);
    }

    void reportsTheWindowThatLostKeyStatus()
    {
        QtWindowSystem system;
        auto first = shownWindow(QRect(100, 100, 200, 150));
        // The first window must be active before the second is shown, or it would have no key
        // status to lose.
        QVERIFY(QTest::qWaitForWindowActive(first.get()));
        QList<QWindow*> resigned;
        connect(&system, &WindowSystem::windowResignedKey, this, [&](QWindow* window) { resigned << window; });
        auto second = shownWindow(QRect(400, 100, 200, 150));
        QVERIFY(QTest::qWaitForWindowActive(second.get()));
        QTRY_VERIFY(resigned.contains(first.get()));
        QCOMPARE(system.activeWindow(), second.get());
    }

    // A window manager holds the keyboard while it moves a window: Qt reports no focus window, but
    // the focus stays where it was.
    void keyboardHeldByAnotherClientKeepsTheFocus()
    {
        QtWindowSystem system;
        auto window = shownWindow(QRect(100, 100, 200, 150));
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // A connection of its own makes this a different X client from Qt, so its grab takes the
        // keyboard away from the application.
        xcb_connection_t* other = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        const Xcb::Pointer<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(
            other, xcb_grab_keyboard(other, false, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
        QVERIFY(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
        // Waits until Qt has noticed the grab; before that, activeWindow() would have a focus
        // window to go by and the next check would prove little.
        QTRY_VERIFY(!QGuiApplication::focusWindow());
        QCOMPARE(system.activeWindow(), window.get());

        xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
        // The X server ends a client's grabs when its connection closes, so the release does not
        // hang on the ungrab request having been flushed.
        xcb_disconnect(other);
        QTRY_COMPARE(QGuiApplication::focusWindow(), window.get());
        // Hiding the window is a real loss of focus, unlike the grab, so now no window may be
        // reported.
        window->hide();
        QTRY_VERIFY(!system.activeWindow());
    }
};

QTEST_MAIN(tst_QtWindowSystemX11)
#include "tst_QtWindowSystemX11.moc"
