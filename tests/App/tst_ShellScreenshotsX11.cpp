#include "App/AppDelegate.h"
#include "App/ClickThroughPanel.h"
#include "App/PreferencesWindow.h"
#include "App/StatusMenu.h"
#include "History/ClipboardManager.h"
#include "Model/AppSettingsStore.h"
#include "Model/NotificationNames.h"
#include "Platform/InMemoryHotkeyRegistrar.h"
#include "Platform/NotificationCenter.h"
#include "DarkPalette.h"
#include "Screenshots.h"
#include "ShellFixture.h"
#include "Views/Settings/SettingsDialogHost.h"
#include "Views/Settings/SettingsView.h"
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
    void preferences();

private:
    void save(QWidget* window, const QString& name);
    void saveDialog(PreferencesWindow* window, SettingsDialog::Kind kind, const QString& name);
};

void tst_ShellScreenshotsX11::save(QWidget* window, const QString& name)
{
    QVERIFY(Screenshots::save(window, name));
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
    QApplication::setPalette(darkPalette());
    save(main, QStringLiteral("main-panel-dark"));
    save(detail, QStringLiteral("detail-panel-dark"));
    QApplication::setPalette(light);

    QMenu* menu = delegate.statusMenu()->menu();
    menu->popup(QPoint(1500, 30));
    save(menu, QStringLiteral("tray-menu"));
    menu->hide();
}

// The preferences window in both palettes, and each of its alerts.
void tst_ShellScreenshotsX11::preferences()
{
    ShellFixture fixture;
    fixture.makeViewModel();
    for (int i = 0; i < 120; ++i)
        ClipboardManager::shared().addOrBump(ClipboardItem(QStringLiteral("entry %1").arg(i)), std::nullopt, false, false);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    fixture.scheduler().runPending();
    const QPalette light = QApplication::palette();
    for (const auto& [palette, suffix] : { std::pair(light, QString()), std::pair(darkPalette(), QStringLiteral("-dark")) }) {
        QApplication::setPalette(palette);
        NotificationCenter::defaultCenter().post(NotificationNames::quorvelShowPreferences);
        PreferencesWindow* window = delegate.preferences();
        save(window, QStringLiteral("preferences") + suffix);

        SettingsFormModel& form = window->model();
        form.setMaxItemsText(QStringLiteral("100"));
        form.saveSettings(true);
        saveDialog(window, SettingsDialog::Kind::clipboardTrim, QStringLiteral("preferences-reduce-history") + suffix);
        form.answerDialog(SettingsDialog::Kind::clipboardTrim, QStringLiteral("Cancel"));
        form.requestClearHistory();
        saveDialog(window, SettingsDialog::Kind::clearHistory, QStringLiteral("preferences-clear-history") + suffix);
        form.answerDialog(SettingsDialog::Kind::clearHistory, QStringLiteral("Cancel"));
        form.setMaxItemsText(QStringLiteral("1000"));
        for (const quint32 mask : { GlobalHotkey::commandMask, GlobalHotkey::shiftMask })
            form.setHotkeyUses(mask, false);
        save(window, QStringLiteral("preferences-hotkey-warning") + suffix);
        fixture.hotkeys().setTakenByOtherProgram(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
        form.setHotkeyKeyCode(40);
        form.setHotkeyUses(GlobalHotkey::commandMask, true);
        form.setHotkeyUses(GlobalHotkey::optionMask, true);
        form.saveSettings(true);
        saveDialog(window, SettingsDialog::Kind::settingsAlert, QStringLiteral("preferences-shortcut-unavailable") + suffix);
        form.answerDialog(SettingsDialog::Kind::settingsAlert, QStringLiteral("OK"));
        AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("custom_key"));
        form.loadSettings();
        QTRY_VERIFY(form.keysLoaded());
        form.saveSettings(true);
        saveDialog(window, SettingsDialog::Kind::settingsAlert, QStringLiteral("preferences-key-required") + suffix);
        form.answerDialog(SettingsDialog::Kind::settingsAlert, QStringLiteral("Cancel"));
        AppSettingsStore::shared().setAiProviderRaw(QStringLiteral("local"));
        NotificationCenter::defaultCenter().post(NotificationNames::quorvelClosePreferencesWindow);
    }
    QApplication::setPalette(light);
}

void tst_ShellScreenshotsX11::saveDialog(PreferencesWindow* window, SettingsDialog::Kind kind, const QString& name)
{
    QMessageBox* box = window->view()->dialogHost()->box(kind);
    QVERIFY(box);
    save(box, name);
}

QTEST_MAIN(tst_ShellScreenshotsX11)
#include "tst_ShellScreenshotsX11.moc"
