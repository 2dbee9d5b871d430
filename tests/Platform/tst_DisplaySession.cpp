/*
 * Checks the choice between X11 and Wayland as a table of cases. kindOf() gets the display name,
 * session type and Qt platform as plain strings, so no case depends on the session the test runs
 * in.
 */
#include "Platform/DisplaySession.h"

#include <QTest>

class tst_DisplaySession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void kindOf_data()
    {
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("qtPlatform");
        QTest::addColumn<DisplaySession::Kind>("expected");
        using Kind = DisplaySession::Kind;
        QTest::newRow("X11 session") << "" << "x11" << "xcb" << Kind::x11;
        // With no sign of Wayland the answer is x11.
        QTest::newRow("X server only") << "" << "" << "xcb" << Kind::x11;
        QTest::newRow("Qt on Wayland") << "wayland-0" << "wayland" << "wayland" << Kind::wayland;
        QTest::newRow("Qt on Wayland with EGL") << "wayland-0" << "" << "wayland-egl" << Kind::wayland;
        // Keys sent or grabbed on the compatibility server would miss every native program.
        QTest::newRow("Qt on XWayland") << "wayland-0" << "wayland" << "xcb" << Kind::wayland;
        // Either sign is enough on its own: here the session type without a display name, two rows
        // down a socket path although the session type is tty.
        QTest::newRow("Wayland by session type only") << "" << "wayland" << "xcb" << Kind::wayland;
        QTest::newRow("session type in capitals") << "" << "Wayland" << "xcb" << Kind::wayland;
        QTest::newRow("compositor socket, tty session") << "/run/user/1000/wayland-1" << "tty" << "xcb" << Kind::wayland;
        // An offscreen Qt platform outweighs both Wayland signs.
        QTest::newRow("offscreen inside Wayland") << "wayland-0" << "wayland" << "offscreen" << Kind::x11;
        QTest::newRow("minimal") << "" << "" << "minimal" << Kind::x11;
        // An empty platform name leaves only the other two values to decide.
        QTest::newRow("before the application") << "" << "" << "" << Kind::x11;
        QTest::newRow("before the application, Wayland") << "wayland-0" << "" << "" << Kind::wayland;
    }
    void kindOf()
    {
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, sessionType);
        QFETCH(QString, qtPlatform);
        QFETCH(DisplaySession::Kind, expected);
        QCOMPARE(DisplaySession::kindOf({ waylandDisplay, sessionType, qtPlatform }), expected);
    }
};

QTEST_GUILESS_MAIN(tst_DisplaySession)
#include "tst_DisplaySession.moc"
