#include "App/ClickThroughPanel.h"
#include "Xdotool.h"

#include <QAbstractButton>
#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

template<typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* connection() { return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

xcb_atom_t atom(const char* name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection(), xcb_intern_atom(connection(), false, uint16_t(qstrlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window manager's states of a window, by name.
QStringList netWmState(QWidget* window)
{
    xcb_connection_t* c = connection();
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, false, xcb_window_t(window->winId()), atom("_NET_WM_STATE"),
                                                   XCB_ATOM_ATOM, 0, 64), nullptr),
        &std::free);
    QStringList names;
    if (!reply)
        return names;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i) {
        XcbReply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr),
                                                 &std::free);
        if (name)
            names << QString::fromLatin1(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
    }
    return names;
}

// The window that has the keyboard focus of the X server.
xcb_window_t inputFocus()
{
    XcbReply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr),
                                                &std::free);
    return reply ? reply->focus : xcb_window_t(XCB_NONE);
}

// Whether, of the three states a panel asks for, the window has exactly these.
bool panelStatesAre(QWidget* window, const QStringList& expected)
{
    const QStringList states = netWmState(window);
    for (const char* name : { "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER" }) {
        const QString state = QString::fromLatin1(name);
        if (states.contains(state) != expected.contains(state))
            return false;
    }
    return true;
}

void xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

} // namespace

class tst_ClickThroughPanelX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keptAboveExactlyWhileRaised();
    void firstClickIntoInactivePanelReachesItsButton();
    void windowManagerCloseOnlyAsks();
};

void tst_ClickThroughPanelX11::keptAboveExactlyWhileRaised()
{
    const QString above = QStringLiteral("_NET_WM_STATE_ABOVE");
    const QString skipTaskbar = QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR");
    const QString skipPager = QStringLiteral("_NET_WM_STATE_SKIP_PAGER");
    ClickThroughPanel panel(QStringLiteral("main"), QSize(280, 480), 280);
    panel.setLevel(WindowLevel::floating);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(panelStatesAre(&panel, { above, skipTaskbar, skipPager }));

    panel.setLevel(WindowLevel::normal);
    QTRY_VERIFY(panelStatesAre(&panel, { skipTaskbar, skipPager }));

    // Hidden and shown again at once, the panel keeps its states. The window manager may drop them
    // for a moment as it withdraws the old mapping; the panel's own requests bring them back.
    panel.hide();
    panel.setLevel(WindowLevel::floating);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(panelStatesAre(&panel, { above, skipTaskbar, skipPager }));
    QCOMPARE(panel.width(), 280);
}

void tst_ClickThroughPanelX11::firstClickIntoInactivePanelReachesItsButton()
{
    ClickThroughPanel panel(QStringLiteral("main"), QSize(280, 480), 280);
    panel.setCloseButtonVisible(true);
    panel.move(100, 100);
    int presses = 0;
    int releases = 0;
    panel.panelMouseDownHandler = [&](ClickThroughPanel*) { ++presses; };
    panel.panelMouseUpHandler = [&](ClickThroughPanel*) { ++releases; };
    QSignalSpy closes(&panel, &ClickThroughPanel::closeRequested);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    QWidget other;
    other.setGeometry(600, 100, 300, 200);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QVERIFY(!panel.isActiveWindow());

    // Relative to the window: the window manager may still be placing it.
    const QPoint target = panel.closeButton()->mapTo(&panel, panel.closeButton()->rect().center());
    xdotool({ "mousemove", "--window", QString::number(panel.winId()), QString::number(target.x()),
              QString::number(target.y()) });
    xdotool({ "click", "1" });
    QTRY_COMPARE(closes.size(), 1);
    QTRY_VERIFY(panel.isActiveWindow());
    QCOMPARE(presses, 1);
    QCOMPARE(releases, 1);
}

void tst_ClickThroughPanelX11::windowManagerCloseOnlyAsks()
{
    ClickThroughPanel panel(QStringLiteral("detail"), QSize(680, 480), std::nullopt);
    QSignalSpy closes(&panel, &ClickThroughPanel::closeRequested);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The window manager closes the window it takes as active, which Qt may report before it does.
    // The key goes once the hand-over has come to rest: the server's focus and Qt's are the panel's.
    QVERIFY(Xdotool::activate(QString::number(panel.winId())));
    QTRY_VERIFY(inputFocus() == xcb_window_t(panel.winId()) && panel.isActiveWindow());
    xdotool({ "key", "alt+F4" }); // openbox's Close: WM_DELETE_WINDOW
    QTRY_COMPARE(closes.size(), 1);
    QVERIFY(panel.isVisible());
}

QTEST_MAIN(tst_ClickThroughPanelX11)
#include "tst_ClickThroughPanelX11.moc"
