/*
 * Checks the front application that DesktopWorkspace reports under X11, using real windows of this
 * test process. showActiveWindow() opens a window and waits until the workspace names it; the
 * tests then look at the change signal, at the values reported without a desktop entry, and at
 * those taken from an installed entry. The XDG tree is shared by the whole run, so the order of
 * the tests matters.
 */
#include "Platform/DesktopWorkspace.h"
#include "TemporaryXdg.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <unistd.h>

// The front application as the window manager tells it: this test's own window, active.
class tst_DesktopWorkspaceX11 : public QObject {
    Q_OBJECT

    TemporaryXdg m_xdg;
    // Kept as a member so that the window stays open and active after showActiveWindow() returns.
    std::unique_ptr<QWindow> m_window;

    void showActiveWindow()
    {
        m_window = std::make_unique<QWindow>();
        m_window->resize(200, 100);
        m_window->show();
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Qt sees the focus before the window manager names the window active.
        QTRY_VERIFY([this] {
            const auto front = DesktopWorkspace().frontmostApplication();
            return front && front->window == m_window->winId();
        }());
    }

private Q_SLOTS:
    // A skip here skips the whole class.
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server with a window manager (QT_QPA_PLATFORM=xcb)");
    }

    // The tracker waits on this signal instead of asking the window manager again and again.
    void anotherWindowBecomingActiveIsSignalled()
    {
        showActiveWindow();
        DesktopWorkspace workspace;
        // Attached once the first window is already in front, so that the second one is what
        // triggers the signal.
        QSignalSpy changes(&workspace.frontmostApplicationNotifier(), &ChangeNotifier::changed);
        QWindow other;
        other.resize(200, 100);
        other.show();
        other.requestActivate();
        QTRY_VERIFY(!changes.isEmpty());
        // The signal may come before the new window is reported, so the value is polled; the
        // default stands in while there is no front application.
        QTRY_COMPARE(workspace.frontmostApplication().value_or(RunningApplication {}).window, quint32(other.winId()));
    }

    // Has to stay ahead of the next test, whose entry for this same executable remains in the
    // tree. Qt Test runs the slots in the order they are declared.
    void activeWindowWithoutDesktopEntry()
    {
        showActiveWindow();
        const auto application = DesktopWorkspace().frontmostApplication();
        QVERIFY(application);
        QCOMPARE(application->processIdentifier, qint64(getpid()));
        QCOMPARE(application->bundlePath, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        QCOMPARE(application->bundleIdentifier, QString());
        QVERIFY(!application->localizedName.isEmpty());
    }

    void activeWindowOfAnInstalledApplication()
    {
        const QString entry = m_xdg.dataHome() + "/applications/org.example.Fixture.desktop";
        QDir().mkpath(QFileInfo(entry).path());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Exec names this test's own binary, which ties the entry to the active window's process.
        file.write("[Desktop Entry]\nType=Application\nName=Fixture Editor\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + " %F\n");
        file.close();
        showActiveWindow();
        const auto application = DesktopWorkspace().frontmostApplication();
        QVERIFY(application);
        QCOMPARE(application->localizedName, QString("Fixture Editor"));
        QCOMPARE(application->bundleIdentifier, QString("org.example.Fixture"));
        QCOMPARE(application->bundlePath, entry);
    }
};

QTEST_MAIN(tst_DesktopWorkspaceX11)
#include "tst_DesktopWorkspaceX11.moc"
