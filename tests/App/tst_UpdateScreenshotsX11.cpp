/*
 * Produces pictures of three surfaces, once in the light palette and once in the dark one: the
 * update dialog, a region of the settings view and the tray menu. init() swaps the platform
 * services for in-memory ones before the test function builds its views. The free functions make
 * the check results that the dialog turns into content, while ShownUpdates is registered as the
 * shared updater that the settings form works with. The assertions show that a window appeared and
 * that its picture was saved, not that it looks right.
 */
#include "App/StatusMenu.h"
#include "App/UpdateDialog.h"
#include "Views/Components/WidgetDialogPresenter.h"
#include "DarkPalette.h"
#include "InMemoryBundleInfo.h"
#include "InMemoryKeychain.h"
#include "InMemoryLoginItem.h"
#include "InMemoryUserDefaults.h"
#include "ManualScheduler.h"
#include "Model/SoftwareUpdates.h"
#include "Platform/Platform.h"
#include "Screenshots.h"
#include "Workflow/SettingsFormModel.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Settings/SoftwareUpdateSection.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

namespace {

// An update checker in the state the picture shows.
class ShownUpdates : public SoftwareUpdates {
public:
    bool canCheckForUpdates() const override { return true; }
    bool hasPendingScheduledUpdate() const override { return pending; }
    bool pending = false;
};

UpdateCheck found()
{
    UpdateCheck check;
    check.outcome = UpdateCheck::Outcome::found;
    check.version = QStringLiteral("2.1");
    check.downloadPage = QUrl(QStringLiteral("https://quorvel.app/download"));
    return check;
}

UpdateCheck failed()
{
    // Only the error text is set, so the outcome keeps the default that UpdateCheck gives it.
    UpdateCheck check;
    check.error = QStringLiteral("The update server answered HTTP 404.");
    return check;
}

UpdateCheck upToDate()
{
    UpdateCheck check;
    check.outcome = UpdateCheck::Outcome::upToDate;
    return check;
}

// The update dialog's window on screen.
QWidget* shownUpdateDialog()
{
    // The window is searched for among the application's top levels by object name. A hidden one
    // is passed over, and null tells the caller that no dialog is showing.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String(UpdateDialog::objectName) && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

// Pictures of the update dialog, the settings form's "Software Update" section and the tray
// menu with a waiting update, in the light and the dark palette, for a person to look at. They go
// to $QUORVEL_SCREENSHOT_DIR when it is set.
class tst_UpdateScreenshotsX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Platform::setUserDefaults(std::make_unique<InMemoryUserDefaults>());
        Platform::setMainScheduler(std::make_unique<ManualScheduler>());
        Platform::setLoginItem(std::make_unique<InMemoryLoginItem>());
        Platform::setBundleInfo(std::make_unique<InMemoryBundleInfo>());
        // The settings form reads the keys; the session's own keyring must stay out of a picture test.
        Platform::setKeychain(std::make_unique<InMemoryKeychain>());
    }

    void updateWindows()
    {
        // The palette belongs to the whole application, so the one in force is kept here and put
        // back after the last pass.
        const QPalette light = QApplication::palette();
        // The suffix keeps the two passes from writing to the same name: "update-found" in the
        // light pass becomes "update-found-dark" in the dark one.
        for (const auto& [palette, suffix] : { std::pair(light, QString()), std::pair(darkPalette(), QStringLiteral("-dark")) }) {
            QApplication::setPalette(palette);
            {
                WidgetDialogPresenter presenter(nullptr);
                UpdateDialog dialog(presenter);
                for (const auto& [check, name] : { std::pair(found(), "update-found"), std::pair(upToDate(), "update-up-to-date"),
                                                   std::pair(failed(), "update-failed") }) {
                    dialog.present(UpdateDialogContent::forCheck(check, QStringLiteral("1.4")));
                    // One dialog object presents the three contents in turn, and its window is
                    // looked up afresh each time instead of being assumed to stay the same.
                    QWidget* window = shownUpdateDialog();
                    QVERIFY(window);
                    window->move(300, 200);
                    QVERIFY(Screenshots::save(window, QLatin1String(name) + suffix));
                }
            }

            // Registered by address, so the order of destruction matters: the inner block ends the
            // view and the form first, then the pointer is withdrawn, and only after that does
            // this object go out of scope.
            ShownUpdates updates;
            SoftwareUpdates::setShared(&updates);
            {
                SettingsFormModel form({});
                SettingsView view(form);
                view.resize(680, 700);
                view.move(200, 100);
                view.show();
                form.loadSettings();
                SoftwareUpdateSection* section = view.softwareUpdateSection();
                view.ensureWidgetVisible(section);
                QVERIFY(QTest::qWaitForWindowExposed(&view));
                QTest::qWait(200); // the window manager places the window before its area is read
                // Screen coordinates of the section with a margin of 20 pixels at the sides and 16
                // above and below. A section of 600 by 120 at (240, 500) gives a 640 by 152 area
                // at (220, 484).
                const QRect area(section->mapToGlobal(QPoint(-20, -16)), section->size() + QSize(40, 32));
                QVERIFY(Screenshots::save(&view, QStringLiteral("settings-software-update") + suffix, area));
                // The flag has to change before the signal goes out, because a listener may ask
                // for it during the emission. The same area is used again, so both pictures frame
                // the same spot.
                updates.pending = true;
                Q_EMIT updates.changed();
                QVERIFY(Screenshots::save(&view, QStringLiteral("settings-software-update-pending") + suffix, area));
            }
            SoftwareUpdates::setShared(nullptr);

            StatusMenu menu;
            menu.setUpdatePending(true);
            // popup() returns at once, where exec() would block until the menu closes, so the
            // picture can be taken while the menu is open.
            menu.menu()->popup(QPoint(1500, 30));
            QVERIFY(Screenshots::save(menu.menu(), QStringLiteral("tray-menu-update-available") + suffix));
            menu.menu()->hide();
        }
        QApplication::setPalette(light);
    }
};

QTEST_MAIN(tst_UpdateScreenshotsX11)
#include "tst_UpdateScreenshotsX11.moc"
