#include "History/ClipboardManager.h"
#include "InMemoryImageClassifier.h"
#include "InMemoryTextRecognizer.h"
#include "InMemoryUserDefaults.h"
#include "InMemoryWorkspace.h"
#include "Platform/Platform.h"
#include "Platform/wayland/WaylandConnection.h"
#include "Platform/wayland/WaylandDataControl.h"
#include "Platform/wayland/WaylandPasteboard.h"
#include "TicksWhileSending.h"
#include "WaylandTricklingOwner.h"
#include "WlClipboard.h"

#include <QProcess>
#include <QTest>

// The history as a user sees it in a Wayland compositor with data control (headless sway): other
// programs copy, the watcher records.
class tst_ClipboardHistoryWayland : public QObject {
    Q_OBJECT

    std::unique_ptr<WaylandConnection> m_connection;
    std::unique_ptr<WaylandDataControl> m_control;
    std::unique_ptr<ClipboardManager> m_manager;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("needs a Wayland compositor (scripts/with-sway)");
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        Platform::setTextRecognizer(std::make_unique<InMemoryTextRecognizer>());
        Platform::setImageClassifier(std::make_unique<InMemoryImageClassifier>());
        Platform::setWorkspace(std::make_unique<InMemoryWorkspace>());
        m_connection = std::make_unique<WaylandConnection>();
        m_control = std::make_unique<WaylandDataControl>(*m_connection);
        QVERIFY(m_control->isAvailable());
        Platform::setPasteboard(std::make_unique<WaylandPasteboard>(*m_control));
        m_manager = std::make_unique<ClipboardManager>(nullptr, false);
        m_manager->startMonitoring();
    }

    void cleanupTestCase()
    {
        m_manager.reset();
        Platform::setPasteboard(nullptr);
    }

    // An owner that hands its copy over a byte at a time holds neither the GUI thread while it
    // sends nor the copies after it for longer than its read may take.
    void aTricklingOwnerHoldsNeitherTheGuiThreadNorLaterCopies()
    {
        WaylandTricklingOwner owner("text/plain;charset=utf-8", { 1, std::chrono::milliseconds(100), 100 });
        QVERIFY(owner.isOwner());
        QVERIFY(ticksWhileSending(owner));

        const std::unique_ptr<QProcess> copier(
            WlClipboard::copy("after the trickle", "text/plain;charset=utf-8", WlClipboard::Selection::clipboard, nullptr));
        QTRY_COMPARE(m_manager->history().size(), std::size_t(1));
        QCOMPARE(m_manager->history().front().text(), QString("after the trickle"));
    }
};

QTEST_MAIN(tst_ClipboardHistoryWayland)
#include "tst_ClipboardHistoryWayland.moc"
