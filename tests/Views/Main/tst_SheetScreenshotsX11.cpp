#include "WorkflowFixture.h"

#include "ScreenshotTheme.h"
#include "Screenshots.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/ContentViewSheets.h"
#include "Views/Main/HotkeySetupModal.h"
#include "Views/Main/PermissionModal.h"
#include "Workflow/ContentViewModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QTest>

// Pictures of the history panel's sheets in the light and the dark palette, for a person to look
// at. They go to $QUORVEL_SCREENSHOT_DIR when it is set.
class tst_SheetScreenshotsX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sheets_data()
    {
        ScreenshotTheme::addRows();
    }
    void sheets()
    {
        QFETCH(bool, dark);
        const ScreenshotTheme theme(dark);
        const QString suffix = theme.suffix();
        WorkflowFixture workflow;
        workflow.setTrusted(false);
        ContentViewModel& viewModel = workflow.makeViewModel();
        ContentView view(ContentViewMode::historyOnly, viewModel);
        view.resize(300, 520);
        view.move(200, 150);
        view.show();
        workflow.settle();

        viewModel.setShowHotkeySetupModal(true);
        HotkeySetupModal* hotkeySheet = view.sheets()->hotkeySetupModal();
        QVERIFY(hotkeySheet);
        QVERIFY(Screenshots::save(hotkeySheet, QStringLiteral("hotkey-sheet") + suffix));
        for (const char* name : { "useCommand", "useShift" })
            hotkeySheet->findChild<QCheckBox*>(QLatin1String(name))->setChecked(false);
        QVERIFY(Screenshots::save(hotkeySheet, QStringLiteral("hotkey-sheet-no-modifier") + suffix));
        viewModel.setShowHotkeySetupModal(false);

        viewModel.setShowPermissionModal(true);
        PermissionModal* permissionSheet = view.sheets()->permissionModal();
        QVERIFY(permissionSheet);
        QVERIFY(Screenshots::save(permissionSheet, QStringLiteral("permission-sheet") + suffix));
        viewModel.setShowPermissionModal(false);

        // A desktop with no way for synthetic keys: its reason, and Cancel as the one answer.
        workflow.accessibility().reason = QStringLiteral("This desktop does not let programs type into other programs' windows.");
        viewModel.setShowPermissionModal(true);
        QVERIFY(view.sheets()->permissionModal());
        QVERIFY(Screenshots::save(view.sheets()->permissionModal(), QStringLiteral("permission-sheet-no-way") + suffix));
        viewModel.setShowPermissionModal(false);
    }
};

QTEST_MAIN(tst_SheetScreenshotsX11)
#include "tst_SheetScreenshotsX11.moc"
