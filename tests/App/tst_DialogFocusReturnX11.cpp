#include "App/ClickThroughPanel.h"
#include "App/DialogFocusReturn.h"
#include "Platform/QtScheduler.h"
#include "Views/Components/MessageDialog.h"
#include "Views/Components/WidgetDialogPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QProcess>
#include <QTest>

namespace {

// How long the keyboard must stay put to count: window managers pass it on asynchronously.
constexpr int settledMs = 500;

bool showActive(ClickThroughPanel& panel)
{
    panel.move(300, 200);
    panel.show();
    panel.activateWindow();
    return QTest::qWaitForWindowActive(&panel);
}

MessageDialog* activeDialog() { return qobject_cast<MessageDialog*>(QApplication::activeWindow()); }

} // namespace

// Under a real window manager: a panel that stays out of the taskbar gets the keyboard back from
// its dialog, however the dialog closes. Window managers give it to another window otherwise (they
// skip such windows when they pass the focus on), which here is another program's.
class tst_DialogFocusReturnX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closingDialogReturnsTheKeyboard_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("a button") << "button";
        QTest::newRow("taken down by the program") << "dismissed";
    }
    void closingDialogReturnsTheKeyboard()
    {
        QFETCH(QString, how);
        // Another process: a window of this one would count as ours, and the hand-back never takes
        // the keyboard from a window of ours.
        QProcess other;
        other.start(QStringLiteral("xlogo"), { QStringLiteral("-geometry"), QStringLiteral("300x200+1200+600") });
        QVERIFY(other.waitForStarted());
        QVERIFY(QTest::qWaitFor([] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                      QStringLiteral("--class"), QStringLiteral("xlogo") });
            return search.waitForFinished() && search.exitCode() == 0;
        }));

        ClickThroughPanel panel(QStringLiteral("main"), QSize(280, 480), 280);
        QVERIFY(showActive(panel));
        QtScheduler scheduler;
        int returns = 0;
        DialogFocusReturn focusReturn(scheduler, [&] { ++returns; });

        WidgetDialogPresenter presenter(&panel);
        DialogRequest request;
        request.message = QStringLiteral("Download Local AI Model?");
        request.buttons = { { QStringLiteral("Download") }, { QStringLiteral("Cancel"), DialogRequest::ButtonRole::cancel } };
        std::optional<DialogAnswer> answered;
        const auto ticket = presenter.present(request, [&](const DialogAnswer& answer) { answered = answer; });
        QTRY_VERIFY(activeDialog());
        MessageDialog* dialog = activeDialog();

        if (how == QLatin1String("Escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (how == QLatin1String("button"))
            dialog->buttons().at(0)->click();
        else
            presenter.dismiss(ticket);

        QVERIFY(QTest::qWaitForWindowActive(&panel));
        QVERIFY(!QTest::qWaitFor([&] { return !panel.isActiveWindow(); }, settledMs));
        QCOMPARE(answered.has_value(), how != QLatin1String("dismissed"));
        QCOMPARE(returns, 1);
        other.kill();
        other.waitForFinished();
    }

    // A question that follows the one just answered keeps the keyboard: the hand-back still due
    // takes nothing from it.
    void nextDialogKeepsTheKeyboard()
    {
        ClickThroughPanel panel(QStringLiteral("main"), QSize(280, 480), 280);
        QVERIFY(showActive(panel));
        QtScheduler scheduler;
        int returns = 0;
        DialogFocusReturn focusReturn(scheduler, [&] { ++returns; });
        WidgetDialogPresenter presenter(&panel);
        DialogRequest first;
        first.message = QStringLiteral("Choose Global Hotkey");
        first.buttons = { { QStringLiteral("Save") } };
        DialogRequest next;
        next.message = QStringLiteral("Check for updates automatically?");
        next.buttons = { { QStringLiteral("Check Automatically") }, { QStringLiteral("Not Now"), DialogRequest::ButtonRole::cancel } };
        presenter.present(first, [&](const DialogAnswer&) { presenter.present(next, {}); });
        QTRY_VERIFY(activeDialog());
        MessageDialog* firstDialog = activeDialog();

        firstDialog->buttons().at(0)->click();
        QTRY_VERIFY(activeDialog() && activeDialog() != firstDialog);
        MessageDialog* nextDialog = activeDialog();
        QVERIFY(!QTest::qWaitFor([&] { return !nextDialog->isActiveWindow(); }, settledMs));
        QCOMPARE(returns, 0);
    }

    // A dialog closed while the user works in another window takes nothing from it.
    void closingDialogWithoutTheKeyboardLeavesItWhereItIs()
    {
        QWidget other;
        other.setGeometry(1200, 600, 300, 200);
        ClickThroughPanel panel(QStringLiteral("main"), QSize(280, 480), 280);
        QVERIFY(showActive(panel));
        QtScheduler scheduler;
        int returns = 0;
        DialogFocusReturn focusReturn(scheduler, [&] { ++returns; });
        WidgetDialogPresenter presenter(&panel);
        DialogRequest request;
        request.message = QStringLiteral("Clipboard Text Too Long");
        request.buttons = { { QStringLiteral("OK"), DialogRequest::ButtonRole::cancel } };
        const auto ticket = presenter.present(request, {});
        QTRY_VERIFY(activeDialog());

        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        presenter.dismiss(ticket);
        QVERIFY(!QTest::qWaitFor([&] { return !other.isActiveWindow(); }, settledMs));
        QCOMPARE(returns, 0);
    }
};

QTEST_MAIN(tst_DialogFocusReturnX11)
#include "tst_DialogFocusReturnX11.moc"
