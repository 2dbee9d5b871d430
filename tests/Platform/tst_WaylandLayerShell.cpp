#include "Grim.h"
#include "SwayMsg.h"
#include "Platform/wayland/VirtualKeyboardKeyEvents.h"
#include "Platform/wayland/WaylandConnection.h"
#include "Platform/wayland/WaylandLayerShell.h"
#include "Platform/wayland/WaylandToplevels.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTest>

#include <array>
#include <memory>

namespace {

constexpr int patience = 10000;

// A window of one colour that counts the keys it is given.
class SolidWindow : public QRasterWindow {
public:
    SolidWindow(QColor colour, const QRect& geometry, QWindow* owner = nullptr)
        : m_colour(colour)
    {
        setFlag(Qt::FramelessWindowHint);
        setTransientParent(owner);
        setGeometry(geometry);
    }

    int keyPresses = 0;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), m_colour); }
    void keyPressEvent(QKeyEvent*) override { ++keyPresses; }

private:
    QColor m_colour;
};

enum class Opening { panelShownThenGiven, panelGivenThenShown, normalWindow };

} // namespace

Q_DECLARE_METATYPE(Opening)

// Runs inside a compositor with the layer shell (headless sway, one 1920x1080 output); what the
// windows look like is read from the compositor's screenshots.
class tst_WaylandLayerShell : public QObject {
    Q_OBJECT

    WaylandLayerShell* m_shell = nullptr;

    std::unique_ptr<SolidWindow> layered(QColor colour, const QRect& geometry)
    {
        auto window = std::make_unique<SolidWindow>(colour, geometry);
        m_shell->addWindow(window.get());
        return window;
    }

private Q_SLOTS:
    // The row ends with the desktop as the failure left it.
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning("the row failed; sway's windows:\n%s", qPrintable(SwayMsg::describe()));
    }

    void initTestCase()
    {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            QSKIP("needs Qt on a Wayland compositor (scripts/with-sway)");
        m_shell = WaylandLayerShell::shared();
        QVERIFY(m_shell);
    }

    void placedWhereItsGeometrySays_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("top-left corner") << QRect(0, 0, 240, 160);
        QTest::newRow("middle") << QRect(700, 400, 320, 200);
        QTest::newRow("by the bottom-right corner") << QRect(1600, 900, 300, 170);
    }

    void placedWhereItsGeometrySays()
    {
        QFETCH(QRect, geometry);
        const auto window = layered(Qt::red, geometry);
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(Grim::showsExactly(Qt::red, geometry), patience);
        QVERIFY(m_shell->isLayered(window.get()));
    }

    // Docking moves and sizes a shown panel; hidden and shown again, it comes back where it now is.
    void followsItsGeometry()
    {
        const auto window = layered(Qt::blue, QRect(100, 100, 300, 200));
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(Grim::showsExactly(Qt::blue, QRect(100, 100, 300, 200)), patience);

        window->setGeometry(QRect(500, 300, 400, 250));
        QTRY_VERIFY_WITH_TIMEOUT(Grim::showsExactly(Qt::blue, QRect(500, 300, 400, 250)), patience);
        QVERIFY(!Grim::showsAt(Qt::blue, QPoint(110, 110)));

        window->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!Grim::showsAt(Qt::blue, QPoint(700, 400)), patience);
        window->setPosition(200, 600);
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(Grim::showsExactly(Qt::blue, QRect(200, 600, 400, 250)), patience);
    }

    void belongingWindowsAreLayersAboveIt_data()
    {
        QTest::addColumn<Qt::WindowType>("type");
        QTest::newRow("dialog") << Qt::Dialog;
        QTest::newRow("menu") << Qt::Popup;
        QTest::newRow("tooltip") << Qt::ToolTip;
    }

    // A window's dialogs, menus and tooltips open above it; other windows stay normal ones, beneath it.
    void belongingWindowsAreLayersAboveIt()
    {
        QFETCH(Qt::WindowType, type);
        const auto panel = layered(Qt::green, QRect(300, 200, 400, 300));
        panel->show();
        QTRY_VERIFY_WITH_TIMEOUT(Grim::showsExactly(Qt::green, QRect(300, 200, 400, 300)), patience);

        SolidWindow belonging(Qt::magenta, QRect(500, 400, 300, 200), panel.get());
        belonging.setFlag(type);
        belonging.show();
        QTRY_VERIFY_WITH_TIMEOUT(Grim::showsExactly(Qt::magenta, QRect(500, 400, 300, 200)), patience);
        QVERIFY(m_shell->isLayered(&belonging));
        belonging.hide();
        QTRY_VERIFY_WITH_TIMEOUT(Grim::showsAt(Qt::green, QPoint(600, 450)), patience);
        QVERIFY(!m_shell->isLayered(&belonging));

        // The compositor places a normal window itself: sway tiles it over the whole output.
        SolidWindow other(Qt::yellow, QRect(0, 0, 200, 200));
        other.show();
        QTRY_VERIFY_WITH_TIMEOUT(Grim::showsAt(Qt::yellow, QPoint(1500, 800)), patience);
        QVERIFY(!m_shell->isLayered(&other));
        QVERIFY(Grim::showsExactly(Qt::green, QRect(300, 200, 400, 300)));
    }

    // A window shown without the keyboard leaves it where it is; given it, it takes keys until hidden
    // or until another window of ours opens.
    void keyboardOnlyWhenGiven()
    {
        // The headless compositor has a keyboard only once a program brings one.
        WaylandConnection* connection = WaylandConnection::shared();
        QVERIFY(connection);
        VirtualKeyboardKeyEvents keys(*connection, nullptr);
        QVERIFY(keys.isAvailable());
        SolidWindow other(Qt::yellow, QRect(0, 0, 200, 200));
        other.show();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), &other, patience);

        const auto window = layered(Qt::cyan, QRect(600, 300, 300, 200));
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(Grim::showsExactly(Qt::cyan, QRect(600, 300, 300, 200)), patience);
        QVERIFY(keys.post({ KeyEvents::Key::C, true }, 0));
        QTRY_COMPARE_WITH_TIMEOUT(other.keyPresses, 2, patience);
        QCOMPARE(window->keyPresses, 0);

        m_shell->giveKeyboard(window.get());
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), window.get(), patience);
        QVERIFY(keys.post({ KeyEvents::Key::C, true }, 0));
        QTRY_COMPARE_WITH_TIMEOUT(window->keyPresses, 2, patience);

        window->hide();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), &other, patience);

        window->show();
        m_shell->giveKeyboard(window.get());
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), window.get(), patience);
        QTRY_VERIFY_WITH_TIMEOUT(Grim::showsExactly(Qt::cyan, QRect(600, 300, 300, 200)), patience);
        SolidWindow opened(Qt::darkGreen, QRect(0, 0, 200, 200));
        opened.show();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), &opened, patience);
        // On screen, its first frame done: Qt 6.4 may destroy a frame callback twice when a window
        // goes while the compositor answers it. Sway tiles it beside the other window.
        QTRY_VERIFY_WITH_TIMEOUT(Grim::showsAt(Qt::darkGreen, QPoint(1500, 800)), patience);
    }

    void keyboardGoesToTheWindowLastGivenIt_data()
    {
        QTest::addColumn<QList<int>>("given"); // panels by the order they were shown
        QTest::newRow("the later panel after the earlier") << QList<int> { 0, 1 };
        QTest::newRow("the earlier panel after the later") << QList<int> { 1, 0 };
        QTest::newRow("back to the earlier panel") << QList<int> { 0, 1, 0 };
    }

    // Two panels on screen (a main panel and the one docked beside it): the one last given the
    // keyboard has it, whichever showed first, and its keys reach no other.
    void keyboardGoesToTheWindowLastGivenIt()
    {
        QFETCH(QList<int>, given);
        VirtualKeyboardKeyEvents keys(*WaylandConnection::shared(), nullptr);
        QVERIFY(keys.isAvailable());
        const std::array panels { layered(Qt::red, QRect(200, 200, 300, 200)), layered(Qt::blue, QRect(520, 200, 300, 200)) };
        for (const auto& panel : panels) {
            panel->show();
            QTRY_VERIFY_WITH_TIMEOUT(Grim::showsExactly(panel == panels[0] ? Qt::red : Qt::blue, panel->geometry()), patience);
        }
        for (int panel : given) {
            m_shell->giveKeyboard(panels.at(panel).get());
            QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), panels.at(panel).get(), patience);
        }
        SolidWindow& last = *panels.at(given.constLast());
        SolidWindow& other = *panels.at(1 - given.constLast());
        QVERIFY(!QTest::qWaitFor([&] { return QGuiApplication::focusWindow() != &last; }, 500));
        const int before = other.keyPresses;
        QVERIFY(keys.post({ KeyEvents::Key::C, true }, 0));
        QTRY_COMPARE_WITH_TIMEOUT(last.keyPresses, 2, patience);
        QCOMPARE(other.keyPresses, before);
    }

    void keyboardPassesStraightToAWindowThatShowsNow_data()
    {
        QTest::addColumn<Opening>("opening");
        QTest::newRow("a panel, shown, then given the keyboard") << Opening::panelShownThenGiven;
        QTest::newRow("a panel, given the keyboard, then shown") << Opening::panelGivenThenShown;
        QTest::newRow("a normal window (Preferences)") << Opening::normalWindow;
    }

    // A panel holding the keyboard (the history) opens another window that takes it (the detail
    // panel's prompt, Preferences): the keyboard passes from one to the other and never through
    // the program in front, where a key typed at that moment would land over its selection.
    void keyboardPassesStraightToAWindowThatShowsNow()
    {
        QFETCH(Opening, opening);
        // The seat's keyboard, which the headless compositor has only once a program brings one.
        VirtualKeyboardKeyEvents keys(*WaylandConnection::shared(), nullptr);
        QVERIFY(keys.isAvailable());
        WaylandToplevels* toplevels = WaylandToplevels::shared();
        QVERIFY(toplevels && toplevels->isAvailable());
        SolidWindow front(Qt::yellow, QRect(0, 0, 200, 200));
        front.setTitle(QStringLiteral("the program in front"));
        front.show();
        const auto frontActive = [toplevels, &front] { return toplevels->active() && toplevels->active()->title == front.title(); };
        QTRY_VERIFY_WITH_TIMEOUT(frontActive(), patience);
        const auto holding = layered(Qt::red, QRect(200, 200, 300, 200));
        holding->show();
        m_shell->giveKeyboard(holding.get());
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), holding.get(), patience);
        QTRY_VERIFY_WITH_TIMEOUT(!frontActive(), patience);

        // Qt hears of a focus that comes and goes at once only later, if at all: the compositor's
        // list of windows tells it as it happens.
        bool frontHadTheKeyboard = false;
        connect(toplevels, &WaylandToplevels::activeChanged, this, [&] { frontHadTheKeyboard |= frontActive(); });
        const auto opened = opening == Opening::normalWindow ? std::make_unique<SolidWindow>(Qt::blue, QRect(520, 200, 300, 200))
                                                             : layered(Qt::blue, QRect(520, 200, 300, 200));
        if (opening == Opening::panelGivenThenShown)
            m_shell->giveKeyboard(opened.get());
        opened->show();
        if (opening == Opening::panelShownThenGiven)
            m_shell->giveKeyboard(opened.get());
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), opened.get(), patience);
        QVERIFY(!QTest::qWaitFor([&] { return QGuiApplication::focusWindow() != opened.get(); }, 500));
        disconnect(toplevels, &WaylandToplevels::activeChanged, this, nullptr);
        QVERIFY2(!frontHadTheKeyboard, "the keyboard passed through the program in front");
    }

    // The user clicks another window while a panel holds the keyboard (the compositor activates
    // it, as a click does): the keyboard goes with the click and stays there.
    void activatingAnotherWindowTakesTheKeyboard()
    {
        WaylandToplevels* toplevels = WaylandToplevels::shared();
        QVERIFY(toplevels && toplevels->isAvailable());
        VirtualKeyboardKeyEvents keys(*WaylandConnection::shared(), nullptr);
        QVERIFY(keys.isAvailable());
        SolidWindow other(Qt::yellow, QRect(0, 0, 200, 200));
        other.setTitle(QStringLiteral("the other window"));
        other.show();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), &other, patience);
        QTRY_VERIFY_WITH_TIMEOUT(toplevels->active() && toplevels->active()->title == other.title(), patience);
        const quint32 otherId = toplevels->active()->id;

        const auto window = layered(Qt::cyan, QRect(600, 300, 300, 200));
        window->show();
        m_shell->giveKeyboard(window.get());
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), window.get(), patience);
        QVERIFY(toplevels->activate(otherId));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), &other, patience);
        QVERIFY(!QTest::qWaitFor([&] { return QGuiApplication::focusWindow() != &other; }, 500));
        QVERIFY(keys.post({ KeyEvents::Key::C, true }, 0));
        QTRY_COMPARE_WITH_TIMEOUT(other.keyPresses, 2, patience);
        QCOMPARE(window->keyPresses, 0);
        QVERIFY(Grim::showsExactly(Qt::cyan, QRect(600, 300, 300, 200)));
    }
};

int main(int argc, char* argv[])
{
    WaylandLayerShell::prepareProcess();
    QGuiApplication application(argc, argv);
    tst_WaylandLayerShell test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_WaylandLayerShell.moc"
