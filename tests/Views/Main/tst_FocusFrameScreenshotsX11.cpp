#include "ScreenshotTheme.h"
#include "Screenshots.h"
#include "WorkflowFixture.h"

#include "Model/AppSettingsStore.h"
#include "Views/Components/FocusFrame.h"
#include "Views/Main/ContentView.h"
#include "Workflow/ContentViewModel.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

// Pictures of the focus ring that Tab shows on the panels' controls, in the light and the dark
// palette, for a person to look at. They go to $QUORVEL_SCREENSHOT_DIR when set.
class tst_FocusFrameScreenshotsX11 : public QObject {
    Q_OBJECT

    static QString focusedName()
    {
        QWidget* focus = QApplication::focusWidget();
        return focus ? QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name) : QString();
    }

private Q_SLOTS:
    void ring_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("detail");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("picture");
        for (const bool dark : { false, true }) {
            const QString theme = dark ? QStringLiteral("-dark") : QString();
            const auto row = [&](bool detail, const QString& control, const QString& picture) {
                QTest::newRow(qPrintable(picture + theme)) << dark << detail << control << picture + theme;
            };
            row(false, QStringLiteral("Clipboard history"), QStringLiteral("focus-history-list"));
            row(false, QStringLiteral("Pin window"), QStringLiteral("focus-history-pin"));
            row(true, QStringLiteral("Prompt"), QStringLiteral("focus-prompt"));
            row(true, QStringLiteral("Paste"), QStringLiteral("focus-paste"));
            row(true, QStringLiteral("Copy"), QStringLiteral("focus-original-copy"));
        }
    }
    void ring()
    {
        QFETCH(bool, dark);
        QFETCH(bool, detail);
        QFETCH(QString, control);
        QFETCH(QString, picture);
        WorkflowFixture f;
        AppSettingsStore::shared().setAutoCheckForUpdates(1);
        f.addTexts({ QStringLiteral("Meeting moved to Thursday 3 pm"), QStringLiteral("teh quick brown fox jumsp over the lazy dog") });
        ContentViewModel& model = f.makeViewModel();
        model.selectClipboardItem(1, false, false, false);
        f.settle();
        const ScreenshotTheme theme(dark);
        ContentView view(detail ? ContentViewMode::detailOnly : ContentViewMode::historyOnly, model);
        view.resize(detail ? 680 : 280, 420);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.focusHistoryList();
        f.settle();
        // At least one key: the ring shows once keys move the focus. The history panel goes back
        // with Shift+Tab, since Tab from its list goes on to the other panel's prompt.
        int presses = 0;
        do {
            QTest::keyClick(view.windowHandle(), detail ? Qt::Key_Tab : Qt::Key_Backtab, detail ? Qt::NoModifier : Qt::ShiftModifier);
            f.settle();
        } while (++presses < 20 && focusedName() != control);
        QCOMPARE(focusedName(), control);
        QVERIFY(view.focusFrame()->ringedWidget());
        QVERIFY(Screenshots::save(&view, picture));
    }
};

QTEST_MAIN(tst_FocusFrameScreenshotsX11)
#include "tst_FocusFrameScreenshotsX11.moc"
