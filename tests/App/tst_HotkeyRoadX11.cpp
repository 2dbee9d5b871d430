#include "App/FocusRelays.h"
#include "App/HotkeyManager.h"
#include "App/HotkeyRoad.h"
#include "Model/NotificationNames.h"
#include "Platform/NotificationCenter.h"
#include "Platform/X11HotkeyRegistrar.h"
#include "Xdotool.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

namespace {

// The event loop runs while xdotool types, as it would for a real user.
QString xdotool(const QStringList& arguments) { return Xdotool::run(arguments); }

// A shell with a real main panel and nothing else.
class WidgetShellHost : public ShellHost {
public:
    WidgetShellHost()
    {
        panel.setObjectName(QStringLiteral("main"));
        panel.setWindowTitle(QStringLiteral("Quorvel test panel"));
        panel.resize(280, 200);
    }
    bool isPanelVisible(Panel which) const override { return which == Panel::main && panel.isVisible(); }
    bool isPanelActive(Panel which) const override { return which == Panel::main && panel.isActiveWindow(); }
    bool hasFreeKeyboard() const override { return panel.isActiveWindow(); }
    void makeKeyAndOrderFront(Panel which) override
    {
        if (which != Panel::main)
            return;
        panel.show();
        panel.raise();
        panel.activateWindow();
    }
    bool isPreferencesWindowVisible() const override { return false; }
    bool isDialogUp() const override { return false; }
    void setMainPanelPresented(bool) override { }
    void rememberPasteTarget() override { }
    bool ensureMainPanel() override { return true; }
    void positionPanels() override { }
    void applyScreenCaptureSharing() override { }
    void updateDetailPanel() override { }
    RoadViewModel* viewModel() override { return nullptr; }

    QWidget panel;
};

} // namespace

// A real press of the hot key while another program is active: the road runs once and the
// window manager gives the main panel the focus; the other program never sees the chord.
class tst_HotkeyRoadX11 : public QObject {
    Q_OBJECT

    WidgetShellHost m_host;
    std::unique_ptr<FocusRelays> m_relays;
    std::unique_ptr<HotkeyRoad> m_road;
    std::unique_ptr<X11HotkeyRegistrar> m_registrar;
    std::unique_ptr<HotkeyManager> m_manager;
    QProcess m_frontProgram;
    int m_shows = 0;

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server with a window manager (QT_QPA_PLATFORM=xcb)");
        m_relays = std::make_unique<FocusRelays>(m_host);
        m_road = std::make_unique<HotkeyRoad>(m_host, *m_relays, [] { return std::optional<HotkeyRoad::Grab>(); });
        m_registrar = std::make_unique<X11HotkeyRegistrar>();
        m_manager = std::make_unique<HotkeyManager>(*m_registrar);
        QVERIFY(m_manager->registerHotkey({}, [this] { m_road->handleGlobalHotkey(); }));
        NotificationCenter::defaultCenter().observe(NotificationNames::quorvelWindowDidShow, this, [this](const Notification&) { ++m_shows; });
        m_frontProgram.start(QStringLiteral(KEY_LOGGER), { QStringLiteral("Frontprogram") });
        QVERIFY(m_frontProgram.waitForStarted());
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
        m_shows = 0;
        m_host.panel.hide();
        QVERIFY(Xdotool::activate(Xdotool::visibleWindow({ "--class", "Frontprogram" })));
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
};

QTEST_MAIN(tst_HotkeyRoadX11)
#include "tst_HotkeyRoadX11.moc"
