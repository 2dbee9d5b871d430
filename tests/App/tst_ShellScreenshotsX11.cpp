#include "App/AppDelegate.h"
#include "App/ClickThroughPanel.h"
#include "App/StatusMenu.h"
#include "History/ClipboardManager.h"
#include "Platform/NotificationCenter.h"
#include "Screenshots.h"
#include "ShellFixture.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QTest>

// Pictures of the shell's windows as the desktop shows them, for a person to look at. They go to
// $QUORVEL_SCREENSHOT_DIR when it is set.
class tst_ShellScreenshotsX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windows();

private:
    void save(QWidget* window, const QString& name);
};

void tst_ShellScreenshotsX11::save(QWidget* window, const QString& name)
{
    QVERIFY(window->windowHandle());
    QVERIFY(Screenshots::save(window->windowHandle(), name));
}

void tst_ShellScreenshotsX11::windows()
{
    ShellFixture fixture;
    ContentViewModel& viewModel = fixture.makeViewModel();
    for (const QString& text : { QStringLiteral("Meeting moved to Thursday 3 pm"),
                                 QStringLiteral("https://example.org/quarterly-report"),
                                 QStringLiteral("Thanks for the quick turnaround!\nBest, Sam"),
                                 QStringLiteral("teh quick brown fox jumsp over the lazy dog") })
        ClipboardManager::shared().addOrBump(ClipboardItem(text), std::nullopt, false, false);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();

    const auto notes = QApplication::topLevelWidgets();
    for (QWidget* w : notes) {
        if (w->objectName() == QLatin1String("noTrayNote")) {
            w->move(700, 300);
            save(w, QStringLiteral("no-tray-note"));
            w->close();
        }
    }

    viewModel.setOriginalText(QStringLiteral("teh quick brown fox jumsp over the lazy dog"));
    ClickThroughPanel* main = delegate.panel();
    ClickThroughPanel* detail = delegate.detailPanel();
    main->move(200, 200);
    detail->move(main->x() + main->width() + 4, 200);
    detail->show();
    save(main, QStringLiteral("main-panel"));
    save(detail, QStringLiteral("detail-panel"));

    // The desktop's dark palette.
    const QPalette light = QApplication::palette();
    QApplication::setPalette(Screenshots::darkPalette());
    save(main, QStringLiteral("main-panel-dark"));
    save(detail, QStringLiteral("detail-panel-dark"));
    QApplication::setPalette(light);

    QMenu* menu = delegate.statusMenu()->menu();
    menu->popup(QPoint(1500, 30));
    save(menu, QStringLiteral("tray-menu"));
    menu->hide();
}

QTEST_MAIN(tst_ShellScreenshotsX11)
#include "tst_ShellScreenshotsX11.moc"
