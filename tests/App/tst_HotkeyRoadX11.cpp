#include "App/FocusRelays.h"
#include "App/HotkeyManager.h"
#include "App/HotkeyRoad.h"
#include "Model/PanelEvents.h"
#include "Platform/Platform.h"
#include "Platform/x11/X11HotkeyRegistrar.h"
#include "Platform/x11/X11KeyboardHold.h"
#include "Platform/x11/XTestKeyEvents.h"
#include "Platform/x11/Xcb.h"
#include "X11TestClients.h"
#include "Xdotool.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The event loop runs while xdotool types, as it would for a real user.
QString xdotool(const QStringList& arguments) { return Xdotool::run(arguments); }

// xdotool while this process reads no event, as an app busy starting: its output, trimmed.
QString xdotoolUnread(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(20000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

const QString typed = QStringLiteral("make it shorter");

// A shell with a real main panel, a text field in it, and nothing else.
class WidgetShellHost : public ShellHost {
public:
    WidgetShellHost()
    {
        panel.setObjectName(QStringLiteral("main"));
        panel.setWindowTitle(QStringLiteral("Quorvel test panel"));
        panel.resize(280, 200);
        (new QVBoxLayout(&panel))->addWidget(field);
    }
    bool isPanelVisible(Panel which) const override { return which == Panel::main && panel.isVisible(); }
    bool isPanelActive(Panel which) const override { return which == Panel::main && panel.isActiveWindow(); }
    // The one panel stands for both.
    bool takesTypedText(Panel) const override { return panel.isActiveWindow() && panel.focusWidget() == field; }
    bool hasFreeKeyboard() const override { return panel.isActiveWindow(); }
    void makeKeyAndOrderFront(Panel which) override
    {
        if (which != Panel::main)
            return;
        panel.show();
        panel.raise();
        panel.activateWindow();
        field->setFocus();
    }
    bool isPreferencesWindowVisible() const override { return false; }
    void closePreferencesWindow() override {}
    bool isDialogUp() const override { return false; }
    void setMainPanelPresented(bool) override { }
    void rememberPasteTarget() override { }
    bool ensureMainPanel() override { return true; }
    void positionPanels() override { }
    void applyScreenCaptureSharing() override { }
    void updateDetailPanel() override { }
    RoadViewModel* viewModel() override { return nullptr; }

    QWidget panel;
    QLineEdit* field = new QLineEdit;
};

} // namespace

// A real press of the hot key while another program is active: the road runs once and the
// window manager gives the main panel the focus; the other program never sees the chord.
class tst_HotkeyRoadX11 : public QObject {
    Q_OBJECT

    WidgetShellHost m_host;
    std::unique_ptr<FocusRelays> m_relays;
    std::unique_ptr<HotkeyRoad> m_road;
    X11KeyboardHold* m_hold = nullptr;
    std::unique_ptr<X11HotkeyRegistrar> m_registrar;
    std::unique_ptr<HotkeyManager> m_manager;
    std::unique_ptr<XTestKeyEvents> m_keys;
    QProcess m_frontProgram;
    QString m_frontWindow;
    int m_shows = 0;
    std::optional<bool> m_leftBehind;

    // What the road's capture does with the front program: the copy key, as the real one sends it.
    std::optional<HotkeyRoad::Grab> copyFromFrontProgram()
    {
        if (!m_keys->post({ KeyEvents::Key::C, true, false }, m_frontWindow.toUInt()))
            qWarning("the copy key was not sent");
        return HotkeyRoad::Grab { QStringLiteral("selected"), std::nullopt };
    }
    void showPanelFromFrontProgram()
    {
        m_shows = 0;
        m_leftBehind.reset();
        m_host.panel.hide();
        m_host.field->clear();
        m_frontProgram.readAllStandardOutput();
        QVERIFY(Xdotool::activate(m_frontWindow));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server with a window manager (QT_QPA_PLATFORM=xcb)");
        m_relays = std::make_unique<FocusRelays>(m_host);
        auto hold = std::make_unique<X11KeyboardHold>();
        m_hold = hold.get();
        Platform::setKeyboardHold(std::move(hold));
        m_keys = std::make_unique<XTestKeyEvents>(m_hold);
        m_road = std::make_unique<HotkeyRoad>(m_host, *m_relays, [this](bool leftBehind) {
            m_leftBehind = leftBehind;
            // The real capture reads a program left behind without a key.
            return leftBehind ? std::optional(HotkeyRoad::Grab { QStringLiteral("selected"), std::nullopt }) : copyFromFrontProgram();
        });
        m_registrar = std::make_unique<X11HotkeyRegistrar>(m_hold);
        m_manager = std::make_unique<HotkeyManager>(*m_registrar);
        QVERIFY(m_manager->registerHotkey({}, [this] {
            m_road->handleGlobalHotkey(HotkeyRoad::keyboardAt(m_registrar->keyboardWasOursAtPress()));
        }));
        connect(&PanelEvents::shared(), &PanelEvents::windowDidShow, this, [this] { ++m_shows; });
        m_frontProgram.start(QStringLiteral(KEY_LOGGER), { QStringLiteral("Frontprogram") });
        QVERIFY(m_frontProgram.waitForStarted());
        m_frontWindow = Xdotool::visibleWindow({ "--class", "Frontprogram" });
        QVERIFY(!m_frontWindow.isEmpty());
    }

    void cleanupTestCase()
    {
        m_manager.reset();
        m_frontProgram.kill();
        m_frontProgram.waitForFinished();
    }

    void pressFromAnotherProgramShowsThePanel_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("no lock") << QString();
        QTest::newRow("Num Lock") << "Num_Lock";
        QTest::newRow("Caps Lock") << "Caps_Lock";
    }

    void pressFromAnotherProgramShowsThePanel()
    {
        QFETCH(QString, lock);
        showPanelFromFrontProgram();
        if (!lock.isEmpty())
            xdotool({ "key", lock });
        const auto unlock = qScopeGuard([&] {
            if (!lock.isEmpty())
                xdotool({ "key", lock });
        });

        xdotool({ "key", "ctrl+shift+v" });
        QTRY_COMPARE(m_shows, 1);
        QVERIFY(QTest::qWaitForWindowActive(&m_host.panel));
        QTRY_COMPARE(xdotool({ "getactivewindow" }).toULongLong(), quint64(m_host.panel.winId()));
        QCOMPARE(m_shows, 1);
        QVERIFY2(!m_frontProgram.readAllStandardOutput().contains("Ctrl+Shift+V"), "the front program saw the hot key");
    }

    // Typed at once after the hot key, as fast as a person types: the front program gets the copy
    // key alone, the panel's field every key in order, and afterwards the keyboard is free.
    void keysTypedRightAfterThePressReachThePanel()
    {
        showPanelFromFrontProgram();
        xdotool({ "key", "--delay", "20", "ctrl+shift+v", "type", "--delay", "20", typed });
        QTRY_COMPARE(m_host.field->text(), typed);
        QCOMPARE(m_frontProgram.readAllStandardOutput(), QByteArray("Ctrl+C\n"));

        QTRY_VERIFY(X11TestClients::OtherClient().takesTheKeyboard());
        xdotool({ "type", " now" });
        QTRY_COMPARE(m_host.field->text(), typed + " now");
    }

    // The app, busy starting, reads the press only after its own window took the keyboard: the
    // press is no repeat, the program it was made in gets no key, and the keys typed after it
    // reach the panel whole.
    void pressReadAfterOurWindowTookTheKeyboard()
    {
        showPanelFromFrontProgram();
        // As at a start: Qt names no window of ours with the keyboard.
        QTRY_VERIFY(!QGuiApplication::focusWindow());
        xdotoolUnread({ "key", "--delay", "20", "ctrl+shift+v", "type", "--delay", "20", typed });
        m_host.panel.show();
        xcb_flush(Xcb::qtConnection());
        const QString panel = QString::number(m_host.panel.winId());
        QDeadlineTimer deadline(20000);
        while (xdotoolUnread({ "getactivewindow" }) != panel && !deadline.hasExpired()) {
            xdotoolUnread({ "windowactivate", panel });
            QThread::msleep(50);
        }
        QCOMPARE(xdotoolUnread({ "getactivewindow" }), panel);

        QTRY_COMPARE(m_host.field->text(), typed);
        QCOMPARE(m_leftBehind, std::optional(true));
        QCOMPARE(m_shows, 1);
        QTRY_VERIFY(X11TestClients::OtherClient().takesTheKeyboard());
        QCOMPARE(m_frontProgram.readAllStandardOutput(), QByteArray());
    }
};

QTEST_MAIN(tst_HotkeyRoadX11)
#include "tst_HotkeyRoadX11.moc"
