#include "App/AppDelegate.h"
#include "App/ClickThroughPanel.h"
#include "History/ClipboardManager.h"
#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "ShellFixture.h"
#include "Platform/x11/Xcb.h"
#include "Views/Components/WindowDragFilter.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <xcb/xcb.h>

namespace {

QString xdotoolOutput(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

void movePointer(QPoint position)
{
    xdotool({ QStringLiteral("mousemove"), QString::number(position.x()), QString::number(position.y()) });
}

xcb_window_t root(xcb_connection_t* connection) { return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root; }

// A window manager has announced itself on the root window.
bool windowManagerRunning()
{
    xcb_connection_t* c = Xcb::qtConnection();
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    const Xcb::Pointer<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, false, sizeof(name) - 1, name), nullptr));
    if (!atom)
        return false;
    const Xcb::Pointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, false, root(c), atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    return reply && xcb_get_property_value_length(reply.get()) == 4;
}

// Where the X server has the window now, whatever our event loop has seen of it so far.
QPoint serverPosition(QWidget* window)
{
    xcb_connection_t* c = Xcb::qtConnection();
    const Xcb::Pointer<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window->winId()), root(c), 0, 0), nullptr));
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
}

// Where the window is for the X server and for Qt, and what lies under the pointer.
QString dragState(QWidget* window)
{
    QString text;
    QDebug(&text) << "window" << Qt::hex << window->winId() << Qt::dec << "on the server at" << serverPosition(window)
                  << "for Qt at" << window->pos() << "; pointer" << xdotoolOutput({ QStringLiteral("getmouselocation") })
                  << "; active window" << xdotoolOutput({ QStringLiteral("getactivewindow") });
    return text;
}

// No client holds the pointer: a grab of our own, made on a connection of its own, succeeds.
bool pointerFree()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const Xcb::Pointer<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(
        c, xcb_grab_pointer(c, false, root(c), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr));
    const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_disconnect(c);
    return free;
}

// The first visible region of the panel that drags it.
QWidget* dragRegion(QWidget* panel)
{
    for (const WindowDragFilter* filter : panel->findChildren<WindowDragFilter*>()) {
        auto* region = static_cast<QWidget*>(filter->parent());
        if (region->isVisible())
            return region;
    }
    return nullptr;
}

QString geometries(QWidget* main, QWidget* detail)
{
    QString text;
    QDebug(&text) << "main" << main->geometry() << main->isVisible() << "detail";
    if (detail)
        QDebug(&text) << detail->geometry() << detail->isVisible();
    return text;
}

bool docked(QWidget* main, QWidget* detail)
{
    // The detail panel is built once it has something to show.
    if (!detail)
        return false;
    const QRect m = main->geometry();
    const QRect d = detail->geometry();
    return main->isVisible() && detail->isVisible() && m.top() == d.top()
        && (d.left() == m.right() + 1 + 4 || d.right() + 1 + 4 == m.left());
}

} // namespace

// The real panels on an X server with a window manager: a drag of a panel's header hands the
// window to the window manager, and when the button goes up the other panel docks beside it.
class tst_PanelDragX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> m_fixture;
    std::unique_ptr<AppDelegate> m_delegate;
    QProcess m_otherProgram;

    ClickThroughPanel* main() const { return m_delegate->panel(); }
    ClickThroughPanel* detail() const { return m_delegate->detailPanel(); }

    void showPanels(QPoint pointer);
    void drag(QWidget* region, QPoint offset);

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void draggedMainPanelTakesTheDetailPanelAlong();
    void draggedDetailPanelBringsTheMainPanel();
    void flickFasterThanTheProgram();
    void clickElsewhereAfterADragHides_data();
    void clickElsewhereAfterADragHides();
};

void tst_PanelDragX11::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server with a window manager (QT_QPA_PLATFORM=xcb)");
    // The window manager may still be starting under a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(windowManagerRunning(), 20000);
}

void tst_PanelDragX11::init()
{
    m_fixture = std::make_unique<ShellFixture>(ShellFixture::Time::real);
    m_fixture->makeViewModel();
    // Answered: the question about automatic updates would come up as a sheet on the main panel.
    AppSettingsStore::shared().setAutoCheckForUpdates(0);
    for (const QString& text : { QStringLiteral("Meeting moved to Thursday 3 pm"), QStringLiteral("Thanks for the quick turnaround!") })
        ClipboardManager::shared().addOrBump(ClipboardItem(text), std::nullopt, false, false);
}

void tst_PanelDragX11::cleanup()
{
    if (m_otherProgram.state() != QProcess::NotRunning) {
        m_otherProgram.kill();
        m_otherProgram.waitForFinished();
    }
    xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") });
    m_delegate.reset();
    m_fixture.reset();
}

// Opens the panels as the hot key does, beside the pointer, with a history item selected.
void tst_PanelDragX11::showPanels(QPoint pointer)
{
    movePointer(pointer);
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->applicationDidFinishLaunching();
    m_delegate->showMainWindow(true);
    QTRY_VERIFY(main());
    QVERIFY(QTest::qWaitForWindowActive(main()));
    QTRY_VERIFY2_WITH_TIMEOUT(docked(main(), detail()), qPrintable(geometries(main(), detail())), 10000);
}

// Drags `region` as a hand does: press, move a little at a time until the window follows, move on
// by `offset`, release. Window managers may tell the program where the window went only once the
// move is over, so the window is followed on the X server.
void tst_PanelDragX11::drag(QWidget* region, QPoint offset)
{
    QWidget* window = region->window();
    QWidget* other = window == main() ? static_cast<QWidget*>(detail()) : main();
    const QRect otherBefore = other->geometry();
    const QPoint origin = serverPosition(window);
    // From the server's position: Qt hears of a move by the window manager late on a busy machine.
    QPoint pointer = origin + region->mapTo(window, region->rect().center());
    movePointer(pointer);
    xdotool({ QStringLiteral("mousedown"), QStringLiteral("1") });
    const QDeadlineTimer deadline(20000);
    while (serverPosition(window) == origin && !deadline.hasExpired()) {
        pointer += QPoint(2, 2);
        movePointer(pointer);
        QTest::qWait(20);
    }
    const QPoint followed = serverPosition(window);
    QVERIFY2(followed != origin, qPrintable(QStringLiteral("the window never followed the pointer: ") + dragState(window)));

    // The window manager moves it now, also while the program looks away.
    pointer += offset;
    movePointer(pointer);
    for (QDeadlineTimer moved(10000); serverPosition(window) == followed && !moved.hasExpired();)
        QThread::msleep(10);
    QVERIFY2(serverPosition(window) != followed, qPrintable(QStringLiteral("the window manager does not move the panel: ") + dragState(window)));
    // The window manager holds the keyboard while it moves a window: Qt sees our windows lose the
    // focus. The hand holds on a moment, and the panels stay.
    QTRY_VERIFY(!QGuiApplication::focusWindow());
    QTest::qWait(500);
    // The other panel waits for the button to go up.
    QCOMPARE(other->geometry(), otherBefore);
    QVERIFY(other->isVisible());

    xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") });
    // The window manager let go of the pointer: the move ended with the button.
    QTRY_VERIFY(pointerFree());
    QTRY_COMPARE(window->pos(), serverPosition(window));
}

void tst_PanelDragX11::draggedMainPanelTakesTheDetailPanelAlong()
{
    showPanels(QPoint(400, 300));
    QWidget* header = main()->findChild<QWidget*>(QStringLiteral("historyTitle"));
    QVERIFY(header);
    drag(header, QPoint(300, 200));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2(docked(main(), detail()), qPrintable(geometries(main(), detail())));
    QTRY_VERIFY(main()->isActiveWindow() || detail()->isActiveWindow());
    QVERIFY(m_delegate->isMainPanelPresented());
    if (const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR"); !folder.isEmpty()) {
        const QRect pair = main()->frameGeometry().united(detail()->frameGeometry()).adjusted(-20, -20, 20, 20);
        QVERIFY(QGuiApplication::primaryScreen()
                    ->grabWindow(0, pair.x(), pair.y(), pair.width(), pair.height())
                    .save(QDir(folder).filePath(QStringLiteral("dragged-panels.png"))));
    }
}

void tst_PanelDragX11::draggedDetailPanelBringsTheMainPanel()
{
    showPanels(QPoint(400, 300));
    QWidget* region = dragRegion(detail());
    QVERIFY(region);
    const int mainHeight = main()->height();
    drag(region, QPoint(250, 150));
    if (QTest::currentTestFailed())
        return;
    // The main panel was left of the detail panel and stays on that side, top edges aligned.
    QTRY_VERIFY2(main()->geometry().right() + 1 + 4 == detail()->x() && main()->y() == detail()->y(),
                 qPrintable(geometries(main(), detail())));
    QCOMPARE(main()->height(), std::max(detail()->height(), mainHeight));
    QVERIFY(m_delegate->isMainPanelPresented());
    QVERIFY(detail()->isVisible());
}

// Press, move and release reach the program together: by the time it sees the move, the button is
// up. No window manager is left moving the panel with the pointer, and nothing hides.
void tst_PanelDragX11::flickFasterThanTheProgram()
{
    showPanels(QPoint(400, 300));
    QWidget* header = main()->findChild<QWidget*>(QStringLiteral("historyTitle"));
    const QPoint press = serverPosition(main()) + header->mapTo(main(), header->rect().center());
    const QPoint origin = main()->pos();
    xdotool({ QStringLiteral("mousemove"), QString::number(press.x()), QString::number(press.y()), QStringLiteral("mousedown"),
              QStringLiteral("1"), QStringLiteral("mousemove"), QString::number(press.x() + 40),
              QString::number(press.y() + 30), QStringLiteral("mouseup"), QStringLiteral("1") });
    QTRY_VERIFY(pointerFree());
    QTRY_VERIFY2(main()->pos() != origin && docked(main(), detail()), qPrintable(geometries(main(), detail())));
    QCOMPARE(main()->pos(), origin + QPoint(40, 30));
    QVERIFY(m_delegate->isMainPanelPresented());
}

void tst_PanelDragX11::clickElsewhereAfterADragHides_data()
{
    QTest::addColumn<bool>("pinned");
    QTest::newRow("unpinned: both") << false;
    QTest::newRow("pinned: only the detail panel") << true;
}

void tst_PanelDragX11::clickElsewhereAfterADragHides()
{
    QFETCH(bool, pinned);
    Platform::userDefaults().setValue(QLatin1String(AppSettings::mainWindowPinnedKey), pinned);
    showPanels(QPoint(400, 300));
    drag(main()->findChild<QWidget*>(QStringLiteral("historyTitle")), QPoint(100, 50));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2(docked(main(), detail()), qPrintable(geometries(main(), detail())));

    m_otherProgram.start(QStringLiteral("xlogo"), { QStringLiteral("-geometry"), QStringLiteral("200x200+1600+800") });
    QVERIFY(m_otherProgram.waitForStarted());
    xdotool({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
              QStringLiteral("XLogo") });
    movePointer(QPoint(1700, 900));
    xdotool({ QStringLiteral("click"), QStringLiteral("1") });
    QTRY_VERIFY_WITH_TIMEOUT(!detail()->isVisible(), 10000);
    QCOMPARE(main()->isVisible(), pinned);
    QCOMPARE(m_delegate->isMainPanelPresented(), pinned);
}

QTEST_MAIN(tst_PanelDragX11)
#include "tst_PanelDragX11.moc"
