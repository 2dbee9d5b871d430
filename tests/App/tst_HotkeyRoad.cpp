#include "App/FocusRelays.h"
#include "App/HotkeyRoad.h"
#include "FakeShellHost.h"
#include "Model/AppSettings.h"
#include "Model/NotificationNames.h"
#include "InMemoryUserDefaults.h"
#include "ManualScheduler.h"
#include "Platform/Platform.h"

#include <QTest>

using Panel = ShellHost::Panel;

// From a hot-key press to the main panel, on a fake shell; the log holds the shell's and the view
// model's calls and the notifications posted, in order.
class tst_HotkeyRoad : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> m_shell;
    std::unique_ptr<FocusRelays> m_relays;
    std::unique_ptr<HotkeyRoad> m_road;
    std::optional<HotkeyRoad::Grab> m_captured;
    int m_captures = 0;

    Notification didShow() const
    {
        for (const Notification& notification : m_shell->posted) {
            if (notification.name == NotificationNames::quorvelWindowDidShow)
                return notification;
        }
        return {};
    }

    void press()
    {
        m_road->handleGlobalHotkey();
        m_shell->scheduler->runPending();
    }

private Q_SLOTS:
    void init()
    {
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        m_shell = std::make_unique<ShellFixture>();
        m_relays = std::make_unique<FocusRelays>(m_shell->host);
        m_captured = HotkeyRoad::Grab { "selected words", std::nullopt };
        m_captures = 0;
        m_road = std::make_unique<HotkeyRoad>(m_shell->host, *m_relays, [this] {
            ++m_captures;
            m_shell->log << "capture";
            return m_captured;
        });
        m_shell->watch({ NotificationNames::quorvelGlobalHotkeyRepeat, NotificationNames::quorvelClosePreferencesWindow,
                         NotificationNames::grabbedTextUpdated, NotificationNames::quorvelWindowDidShow,
                         NotificationNames::quorvelFocusPromptInput });
    }

    void cleanup()
    {
        m_road.reset();
        m_relays.reset();
        m_shell.reset();
    }

    void repeatOnlyWhileAPanelIsActive_data()
    {
        QTest::addColumn<bool>("mainVisible");
        QTest::addColumn<std::optional<Panel>>("active");
        QTest::addColumn<bool>("repeat");
        QTest::newRow("main panel active") << true << std::optional(Panel::main) << true;
        QTest::newRow("detail panel active") << true << std::optional(Panel::detail) << true;
        QTest::newRow("visible, another program active") << true << std::optional<Panel>() << false;
        QTest::newRow("hidden") << false << std::optional<Panel>() << false;
    }

    void repeatOnlyWhileAPanelIsActive()
    {
        QFETCH(bool, mainVisible);
        QFETCH(std::optional<Panel>, active);
        QFETCH(bool, repeat);
        m_shell->host.mainVisible = mainVisible;
        m_shell->host.detailVisible = mainVisible;
        m_shell->host.active = active;
        press();
        if (repeat) {
            QCOMPARE(m_shell->log, (QStringList { "makeKeyAndOrderFront main", "post QuorvelGlobalHotkeyRepeat" }));
            return;
        }
        QCOMPARE(m_captures, 1);
        // Placed beside the pointer again even when it was on screen.
        QVERIFY(m_shell->log.contains("positionPanels"));
        QCOMPARE(didShow().userInfo.value("wasAlreadyVisible").toBool(), mainVisible);
    }

    void textReachesTheViewModelBeforeThePanelMoves()
    {
        m_shell->host.preferencesVisible = true;
        m_road->handleGlobalHotkey();
        QCOMPARE(m_captures, 0); // one turn later
        m_shell->scheduler->runPending();
        const QStringList expected {
            "post QuorvelClosePreferencesWindow",
            "capture",
            "applyGrabbedText selected words",
            "rememberPasteTarget",
            "positionPanels",
            "makeKeyAndOrderFront main",
            "applyScreenCaptureSharing",
            "dismissPromptsAndAlerts 0",
            "updateDetailPanel",
            "updateDetailPanel",
            "makeKeyAndOrderFront detail",
            "post QuorvelWindowDidShow",
            "post QuorvelFocusPromptInput",
        };
        QCOMPARE(m_shell->log, expected);
        QVERIFY(m_shell->host.mainPanelPresented);
    }

    void promptFocusOnlyForANonBlankGrab_data()
    {
        QTest::addColumn<std::optional<HotkeyRoad::Grab>>("captured");
        QTest::addColumn<bool>("focus");
        QTest::newRow("text") << std::optional(HotkeyRoad::Grab { " a ", std::nullopt }) << true;
        QTest::newRow("blank") << std::optional(HotkeyRoad::Grab { " \n\t", std::nullopt }) << false;
        QTest::newRow("nothing captured") << std::optional<HotkeyRoad::Grab>() << false;
    }

    void promptFocusOnlyForANonBlankGrab()
    {
        QFETCH(std::optional<HotkeyRoad::Grab>, captured);
        QFETCH(bool, focus);
        m_captured = captured;
        press();
        // Even nothing captured is delivered: it clears the previous grab, and the panel opens.
        QVERIFY(m_shell->log.contains("applyGrabbedText " + (captured ? captured->text : QString())));
        QCOMPARE(m_shell->log.contains("post QuorvelFocusPromptInput"), focus);
        QCOMPARE(m_shell->log.contains("selectDefaultClipboardItem 1"), !focus);
        QVERIFY(m_shell->log.contains("post QuorvelWindowDidShow"));
    }

    void withoutViewModelTheGrabIsAnnouncedAndNothingShows()
    {
        m_shell->host.model = nullptr;
        press();
        QCOMPARE(m_shell->posted.size(), 1);
        const Notification& grabbed = m_shell->posted.first();
        QCOMPARE(grabbed.name, NotificationNames::grabbedTextUpdated);
        QCOMPARE(grabbed.userInfo.value("text").toString(), QString("selected words"));
        QVERIFY(grabbed.userInfo.contains("richText"));
        QVERIFY(!grabbed.userInfo.value("richText").value<std::optional<ClipboardRichText>>());
        QVERIFY(!m_shell->log.contains("makeKeyAndOrderFront main"));
    }

    void pinnedVisiblePanelKeepsItsPlaceAndWork()
    {
        Platform::userDefaults().setValue(AppSettings::mainWindowPinnedKey, true);
        m_shell->host.mainVisible = true;
        m_road->showMainWindow(false);
        m_shell->scheduler->runPending();
        QVERIFY(!m_shell->log.contains("positionPanels"));
        QVERIFY(!m_shell->log.contains("dismissPromptsAndAlerts 0"));
        QVERIFY(didShow().userInfo.value("wasAlreadyVisible").toBool());
    }

    void pressDuringTheCaptureIsDropped()
    {
        m_road = std::make_unique<HotkeyRoad>(m_shell->host, *m_relays, [this] {
            ++m_captures;
            m_road->performGlobalHotkey(); // handled by the capture's nested event loop
            return m_captured;
        });
        press();
        QCOMPARE(m_captures, 1);
        QCOMPARE(m_shell->log.count("applyGrabbedText selected words"), 1);
        press();
        QCOMPARE(m_captures, 1); // the panel is active now: a repeat
    }
};

QTEST_GUILESS_MAIN(tst_HotkeyRoad)
#include "tst_HotkeyRoad.moc"
