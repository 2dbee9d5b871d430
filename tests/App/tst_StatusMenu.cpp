/*
 * Checks the tray menu through its QActions, without opening it: their order and titles, the
 * shortcut shown for the hot key, and the signal each one sends when triggered. Each test builds
 * its own StatusMenu, changes it through its setters and reads the actions back. The download
 * entries are the ones that come and go.
 */
#include "App/StatusMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

class tst_StatusMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemsInOrder();
    void hotkeyShortcut_data();
    void hotkeyShortcut();
    void updateTitleToggles();
    void itemsAskForTheirActions();
    void downloadComesFirstWhileItRuns();
};

void tst_StatusMenu::itemsInOrder()
{
    StatusMenu menu;
    // A default GlobalHotkey gives Ctrl+Shift+V, the same as the first row of
    // hotkeyShortcut_data().
    menu.setHotkey(GlobalHotkey {});
    QStringList titles;
    QStringList shortcuts;
    for (QAction* action : menu.menu()->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        shortcuts << action->shortcut().toString(QKeySequence::PortableText);
    }
    QCOMPARE(titles, QStringList({ "Show Window", "Preferences\u2026", "Check for Updates...", "-", "Quit" }));
    QCOMPARE(shortcuts, QStringList({ "Ctrl+Shift+V", "", "", "", "" }));
    for (QAction* action : menu.menu()->actions())
        QVERIFY(action->isSeparator() || action->isShortcutVisibleInContextMenu());
}

void tst_StatusMenu::hotkeyShortcut_data()
{
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("expected");
    // The rows show how the modifier bits add up: 0x100 gives Ctrl and 0x200 more gives Shift, so
    // 0x300 is Ctrl+Shift. 0x1800 gives Meta+Alt, and 0x1B00 is all of these together.
    QTest::newRow("default") << quint32(9) << quint32(0x300) << "Ctrl+Shift+V";
    QTest::newRow("Option+Control+7") << quint32(26) << quint32(0x1800) << "Meta+Alt+7";
    // Key code 0 is a real key, A, and must not be taken for "no key".
    QTest::newRow("all four") << quint32(0) << quint32(0x1B00) << "Meta+Ctrl+Alt+Shift+A";
    QTest::newRow("Command only, digit 0") << quint32(29) << quint32(0x100) << "Ctrl+0";
    QTest::newRow("other bits ignored") << quint32(9) << quint32(0x100 | 0x4000) << "Ctrl+V";
    QTest::newRow("no modifier") << quint32(9) << quint32(0) << "V";
    // A key without a known name leaves the shortcut empty; the modifier is not shown alone.
    QTest::newRow("unknown key") << quint32(200) << quint32(0x100) << "";
}

void tst_StatusMenu::hotkeyShortcut()
{
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QString, expected);
    StatusMenu menu;
    menu.setHotkey(GlobalHotkey { keyCode, modifiers });
    QCOMPARE(menu.showWindowItem()->shortcut().toString(QKeySequence::PortableText), expected);
}

void tst_StatusMenu::updateTitleToggles()
{
    StatusMenu menu;
    menu.setUpdatePending(true);
    QCOMPARE(menu.checkForUpdatesItem()->text(), QStringLiteral("Update Available..."));
    menu.setUpdatePending(false);
    QCOMPARE(menu.checkForUpdatesItem()->text(), QStringLiteral("Check for Updates..."));
}

void tst_StatusMenu::itemsAskForTheirActions()
{
    StatusMenu menu;
    QStringList requests;
    connect(&menu, &StatusMenu::showWindowRequested, this, [&] { requests << "show"; });
    connect(&menu, &StatusMenu::preferencesRequested, this, [&] { requests << "preferences"; });
    connect(&menu, &StatusMenu::checkForUpdatesRequested, this, [&] { requests << "updates"; });
    connect(&menu, &StatusMenu::quitRequested, this, [&] { requests << "quit"; });
    // The separator is triggered as well and must ask for nothing, so five actions give four
    // requests.
    for (QAction* action : menu.menu()->actions())
        action->trigger();
    QCOMPARE(requests, QStringList({ "show", "preferences", "updates", "quit" }));
}

// A download's line and "Stop Download" head the menu while it runs, and go with it.
void tst_StatusMenu::downloadComesFirstWhileItRuns()
{
    StatusMenu menu;
    const auto titles = [&] {
        QStringList found;
        for (QAction* action : menu.menu()->actions())
            found << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return found;
    };
    // Taken before any download, as the state the menu must return to.
    const QStringList usual = titles();
    int stops = 0;
    connect(&menu, &StatusMenu::stopDownloadRequested, this, [&] { ++stops; });

    menu.setDownloadProgress(QStringLiteral("Downloading model: 2% (42.0 MB of 2.1 GB)"));
    // The second call must replace the text of the first, not add another line.
    menu.setDownloadProgress(QStringLiteral("Downloading model: 3% (63.0 MB of 2.1 GB)"));
    QCOMPARE(titles(), QStringList({ "Downloading model: 3% (63.0 MB of 2.1 GB)", "Stop Download", "-" }) + usual);
    int shows = 0;
    connect(&menu, &StatusMenu::showWindowRequested, this, [&] { ++shows; });
    // The progress line is more than a label: choosing it asks for the window.
    menu.downloadItem()->trigger();
    QCOMPARE(shows, 1);
    menu.stopDownloadItem()->trigger();
    QCOMPARE(stops, 1);

    // An empty text means that no download is running, and takes both entries and their separator
    // away.
    menu.setDownloadProgress({});
    QCOMPARE(titles(), usual);
}

QTEST_MAIN(tst_StatusMenu)
#include "tst_StatusMenu.moc"
