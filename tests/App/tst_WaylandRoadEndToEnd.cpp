#include "App/AppDelegate.h"
#include "App/ClickThroughPanel.h"
#include "App/InstanceRequest.h"
#include "App/NoTrayNote.h"
#include "App/QuorvelApp.h"
#include "History/ClipboardManager.h"
#include "Model/AppSettingsStore.h"
#include "Platform/Accessibility.h"
#include "Platform/KeyEvents.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Platform/wayland/WaylandLayerShell.h"
#include "Workflow/ContentViewModel.h"
#include "AccessibleText.h"
#include "ClockWait.h"
#include "Grim.h"
#include "InMemoryKeychain.h"
#include "InMemoryUserDefaults.h"
#include "SwayMsg.h"
#include "TemporaryXdg.h"
#include "WholeAppEnd.h"
#include "WlClipboard.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

constexpr int patience = 30000;
const QString editorId = QStringLiteral("org.xfce.mousepad");

std::optional<RunningApplication> editorInFront()
{
    const auto front = Platform::workspace().frontmostApplication();
    return front && front->bundleIdentifier == editorId ? front : std::nullopt;
}

} // namespace

// The whole application inside a wlroots compositor (headless sway) with the accessibility bus:
// the clipboard history of another program's copies, the `quorvel --hotkey` door and its capture,
// and the paste back into the program the text came from, all through Wayland's own protocols.
class tst_WaylandRoadEndToEnd : public QObject {
    Q_OBJECT

    TemporaryXdg m_xdg;
    std::unique_ptr<QuorvelApp> m_app;
    QProcess m_editor;
    QList<QProcess*> m_owners;

    ContentViewModel& model() { return *QuorvelApp::sharedViewModel(); }
    AppDelegate& shell() { return *m_app->delegate(); }
    const ClipboardManager& history() { return ClipboardManager::shared(); }
    QString newestEntry() { return history().history().empty() ? QString() : history().history().back().text(); }

    // Selects in the editor without keys, through its accessible text; the editor offers the
    // selection as PRIMARY. The text is asked again until it answers: it reaches the accessibility
    // bus a while after its window shows, which a loaded desktop stretches.
    bool selectInEditor(int start, int end, const QByteArray& selected)
    {
        if (!QTest::qWaitFor([&] { return AccessibleText::select(m_editor.processId(), start, end); }, patience)) {
            qWarning("the editor's text never took a selection through the accessibility bus");
            return false;
        }
        const bool offered = QTest::qWaitFor([&] {
            return WlClipboard::read("text/plain;charset=utf-8", WlClipboard::Selection::primary) == selected;
        }, patience);
        if (!offered)
            qWarning("the editor never offered \"%s\" as PRIMARY", selected.constData());
        return offered;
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
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a Wayland compositor (scripts/with-sway) and a session bus");
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        Platform::setKeychain(std::make_unique<InMemoryKeychain>());
        Platform::userDefaults().setValue(QString::fromLatin1(NoTrayNote::shownKey), true);
        AppSettingsStore& settings = AppSettingsStore::shared();
        // The first launch's questions were answered: each is a dialog that keeps the panels up.
        settings.setHotkeyOnboardingCompleted(true);
        settings.setAutoCheckForUpdates(0);
        m_app = std::make_unique<QuorvelApp>();
        QTRY_VERIFY_WITH_TIMEOUT(shell().panel() && shell().panel()->isVisible(), patience);
        QVERIFY(Platform::accessibility().isTrusted());
        // Put away as the user would: a panel that took the keyboard keeps it while it shows on
        // sway 1.7, and the editor opened next would get no keys.
        shell().hideMainWindows();

        const QString path = m_xdg.root() + QStringLiteral("/road.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("alpha beta");
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        m_editor.setProcessEnvironment(environment);
        m_editor.start(QStringLiteral("mousepad"), { QStringLiteral("--disable-server"), path });
        QVERIFY(m_editor.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(editorInFront(), patience);
    }

    void cleanupTestCase()
    {
        for (QProcess* owner : std::as_const(m_owners)) {
            owner->kill();
            owner->waitForFinished();
        }
        m_editor.kill();
        m_editor.waitForFinished();
        endWholeApp(m_app);
    }

    // Copies made while Quorvel has no window in front are recorded with the program in front;
    // the editor's copy is made with Quorvel's own synthetic Ctrl+C.
    void historyRecordsOtherProgramsCopies()
    {
        QVERIFY(selectInEditor(0, 10, "alpha beta"));
        QVERIFY(Platform::keyEvents().post({ KeyEvents::Key::C, true, false }, editorInFront()->window));
        QTRY_COMPARE_WITH_TIMEOUT(newestEntry(), QString("alpha beta"), patience);
        QCOMPARE(history().historySourceContexts().back()->bundleIdentifier, std::optional<QString>(editorId));

        m_owners << WlClipboard::copy("from the command line", "text/plain;charset=utf-8", WlClipboard::Selection::clipboard, this);
        QTRY_COMPARE_WITH_TIMEOUT(newestEntry(), QString("from the command line"), patience);
    }

    // The door a desktop shortcut opens takes the editor's selection without a key and without
    // touching the clipboard or the history. The panels are layers of the desktop, over the
    // editor: the detail panel stands docked beside the main panel.
    void hotkeyDoorCapturesTheSelection()
    {
        QVERIFY(editorInFront());
        QVERIFY(selectInEditor(0, 5, "alpha"));
        const std::size_t entries = history().history().size();

        QVERIFY(!shell().handleInstanceRequest(InstanceRequest { {}, std::nullopt, true }));
        QTRY_COMPARE_WITH_TIMEOUT(model().grabbedText(), QString("alpha"), patience);
        QTRY_VERIFY_WITH_TIMEOUT(shell().panel()->isVisible(), patience);
        QCOMPARE(WlClipboard::read("text/plain;charset=utf-8"), QByteArray("from the command line"));
        QCOMPARE(history().history().size(), entries);

        QTRY_VERIFY_WITH_TIMEOUT(shell().detailPanel() && shell().detailPanel()->isVisible(), patience);
        const QRect main = shell().panel()->geometry();
        const QRect detail = shell().detailPanel()->geometry();
        QVERIFY(detail.left() > main.right());
        QCOMPARE(detail.top(), main.top());
        const QColor border = shell().panel()->palette().color(QPalette::Mid);
        CLOCK_WAIT_VERIFY(Grim::showsExactly(border, main, 0) && Grim::showsExactly(border, detail, 0), patience);
    }

    // The paste goes back into the editor (activated through the compositor's window list) with
    // a synthetic Ctrl+V, and replaces its selection; the panels, shown without the keyboard, hide.
    void pasteLandsInTheEditor()
    {
        model().pasteResult(false, ClipboardItems { ClipboardItem(QStringLiteral("HELLO")) });
        CLOCK_WAIT_COMPARE(AccessibleText::text(m_editor.processId()), std::optional<QString>("HELLO beta"), patience);
        QVERIFY(editorInFront());
        QVERIFY(!shell().panel()->isVisible());
    }
};

int main(int argc, char* argv[])
{
    WaylandLayerShell::prepareProcess();
    QApplication application(argc, argv);
    tst_WaylandRoadEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_WaylandRoadEndToEnd.moc"
