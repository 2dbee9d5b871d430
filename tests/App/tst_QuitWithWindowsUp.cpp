#include "App/AppDelegate.h"
#include "App/ClickThroughPanel.h"
#include "App/PreferencesWindow.h"
#include "ShellFixture.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

// "Quit" ends the event loop whatever windows are up, though each of them refuses to be closed by
// the user: the main panel (its close only hides), Preferences (its close goes through the form's
// checks) and the hot-key sheet (only its buttons close it).
class tst_QuitWithWindowsUp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quitEndsTheRun();
};

void tst_QuitWithWindowsUp::quitEndsTheRun()
{
    ShellFixture fixture;
    ContentViewModel& viewModel = fixture.makeViewModel();
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    viewModel.setShowHotkeySetupModal(true);
    delegate.showPreferencesWindow();
    QVERIFY(delegate.panel()->isVisible());
    QVERIFY(delegate.preferences()->isVisible());

    bool aboutToQuit = false;
    connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { aboutToQuit = true; });
    QTimer::singleShot(0, &delegate, &AppDelegate::quitApp);
    // Were the quit refused, this ends the run with another code instead of hanging the test.
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(aboutToQuit);
}

QTEST_MAIN(tst_QuitWithWindowsUp)
#include "tst_QuitWithWindowsUp.moc"
