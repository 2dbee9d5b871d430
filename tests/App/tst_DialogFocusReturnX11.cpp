#include "App/ClickThroughPanel.h"
#include "App/DialogFocusReturn.h"
#include "Platform/QtScheduler.h"
#include "Platform/QtWindowSystem.h"
#include "Views/Components/MessageDialog.h"
#include "Views/Components/WidgetDialogPresenter.h"
#include "Xdotool.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QWindow>

namespace {

// How long the keyboard must stay put to count: window managers pass it on asynchronously.
constexpr int settledMs = 500;

MessageDialog* activeDialog() { return qobject_cast<MessageDialog*>(QApplication::activeWindow()); }

// The window manager's own word (_NET_ACTIVE_WINDOW), which may come after Qt's: a window Qt already
// counts as active may still be waiting for the manager, which then activates it late, also after
// it closed, and passes the keyboard on from there.
bool isActiveForWindowManager(const QWidget* window)
{
    return Xdotool::run({ QStringLiteral("getactivewindow") }) == QString::number(window->winId());
}

// `window` is the manager's active window and stays so while the manager settles.
bool keepsTheKeyboard(const QWidget* window)
{
    return QTest::qWaitFor([&] { return window->isActiveWindow() && isActiveForWindowManager(window); })
        && !QTest::qWaitFor([&] { return !window->isActiveWindow() || !isActiveForWindowManager(window); }, settledMs);
}

// From now until the window manager has settled, `window` never becomes the active window, not
// even for a moment (keys typed meanwhile would land in it).
bool neverActivates(const QString& window)
{
    return !QTest::qWaitFor([&] { return Xdotool::run({ QStringLiteral("getactivewindow") }) == window; }, settledMs);
}

// Another program, its window active; empty when it did not come up. Another process: a window of
// this one would count as ours, and the hand-back never takes the keyboard from a window of ours.
// Active first: the manager's focus for the new window would otherwise come later.
QString startActive(QProcess& other)
{
    other.start(QStringLiteral("xlogo"), { QStringLiteral("-geometry"), QStringLiteral("300x200+1200+600") });
    if (!other.waitForStarted())
        return {};
    const QString window = Xdotool::visibleWindow({ QStringLiteral("--class"), QStringLiteral("xlogo") });
    return Xdotool::activate(window) ? window : QString();
}

DialogRequest question(const QString& message, std::vector<DialogRequest::Button> buttons)
{
    DialogRequest request;
    request.message = message;
    request.buttons = std::move(buttons);
    return request;
}

// A panel that stays out of the taskbar, with the keyboard, the hand-back watching and the
// panel's dialogs; `returns` counts the hand-backs.
struct ActivePanel {
    ClickThroughPanel panel { QStringLiteral("main"), QSize(280, 480), 280 };
    QtScheduler scheduler;
    QtWindowSystem windows;
    int returns = 0;
    DialogFocusReturn focusReturn { scheduler, windows, [this] { ++returns; } };
    WidgetDialogPresenter presenter { &panel };

    bool showActive()
    {
        panel.move(300, 200);
        panel.show();
        panel.activateWindow();
        return QTest::qWaitForWindowActive(&panel) && QTest::qWaitFor([this] { return isActiveForWindowManager(&panel); });
    }
};

} // namespace

// Under a real window manager: a panel that stays out of the taskbar gets the keyboard back from
// its dialog, however the dialog closes. Window managers give it to another window otherwise (they
// skip such windows when they pass the focus on), which here is another program's.
class tst_DialogFocusReturnX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The row ends with where the keyboard was as the failure left it.
    void cleanup()
    {
        if (!QTest::currentTestFailed())
            return;
        const QWindow* focus = QGuiApplication::focusWindow();
        qWarning("the row failed; Qt's focus window: %s; the window manager's active window: %s",
                 focus ? qPrintable(focus->title()) : "none",
                 qPrintable(Xdotool::run({ QStringLiteral("getactivewindow"), QStringLiteral("getwindowname") })));
    }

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
        QProcess other;
        const QString otherWindow = startActive(other);
        QVERIFY(!otherWindow.isEmpty());

        ActivePanel fixture;
        QVERIFY(fixture.showActive());
        const auto request = question(QStringLiteral("Download Local AI Model?"),
                                      { { QStringLiteral("Download") }, { QStringLiteral("Cancel"), DialogRequest::ButtonRole::cancel } });
        std::optional<DialogAnswer> answered;
        const auto ticket = fixture.presenter.present(request, [&](const DialogAnswer& answer) { answered = answer; });
        QTRY_VERIFY(activeDialog());
        MessageDialog* dialog = activeDialog();
        // The user answers, or the program takes it down, once the dialog has the keyboard.
        QVERIFY(QTest::qWaitFor([&] { return isActiveForWindowManager(dialog); }));

        if (how == QLatin1String("Escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (how == QLatin1String("button"))
            dialog->buttons().at(0)->click();
        else
            fixture.presenter.dismiss(ticket);

        // The keyboard goes from the dialog to the panel without a stop in the other program.
        QVERIFY(neverActivates(otherWindow));
        QVERIFY(keepsTheKeyboard(&fixture.panel));
        QCOMPARE(answered.has_value(), how != QLatin1String("dismissed"));
        // xfwm4 passes the keyboard on once more after the hand-back (it skips a request made
        // while the dialog is still its modal child): the one retry brings it back.
        QVERIFY2(fixture.returns == 1 || fixture.returns == 2, qPrintable(QString::number(fixture.returns)));
        other.kill();
        other.waitForFinished();
    }

    // The user picks another program a moment after closing the dialog, while this one is too busy
    // to hear of it: the keyboard stays where the user put it. The hand-back watches for the window
    // manager passing the keyboard on; the user's own move is no such thing.
    void userSwitchRightAfterTheCloseStays()
    {
        QProcess other;
        const QString otherWindow = startActive(other);
        QVERIFY(!otherWindow.isEmpty());

        ActivePanel fixture;
        QVERIFY(fixture.showActive());
        fixture.presenter.present(question(QStringLiteral("Clipboard Text Too Long"), { { QStringLiteral("OK"), DialogRequest::ButtonRole::cancel } }), {});
        QTRY_VERIFY(activeDialog());
        MessageDialog* dialog = activeDialog();
        QVERIFY(QTest::qWaitFor([&] { return isActiveForWindowManager(dialog); }));
        const quintptr closed = dialog->internalWinId();
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return fixture.returns == 1; }));

        // Busy from here on: nothing of the window system is heard until the user has switched.
        const QDeadlineTimer released(30000);
        while (fixture.windows.isManaged(closed).value_or(false) && !released.hasExpired())
            QThread::msleep(10);
        QVERIFY(!released.hasExpired());
        QThread::msleep(2 * DialogFocusReturn::passOnWindow.count());
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("windowactivate"), QStringLiteral("--sync"), otherWindow }), 0);

        QVERIFY(neverActivates(QString::number(fixture.panel.winId())));
        QCOMPARE(Xdotool::run({ QStringLiteral("getactivewindow") }), otherWindow);
        other.kill();
        other.waitForFinished();
    }

    // A question that follows the one just answered keeps the keyboard: the hand-back still due
    // takes nothing from it.
    void nextDialogKeepsTheKeyboard()
    {
        ActivePanel fixture;
        QVERIFY(fixture.showActive());
        const auto first = question(QStringLiteral("Choose Global Hotkey"), { { QStringLiteral("Save") } });
        const auto next = question(QStringLiteral("Check for updates automatically?"),
                                   { { QStringLiteral("Check Automatically") }, { QStringLiteral("Not Now"), DialogRequest::ButtonRole::cancel } });
        fixture.presenter.present(first, [&](const DialogAnswer&) { fixture.presenter.present(next, {}); });
        QTRY_VERIFY(activeDialog());
        MessageDialog* firstDialog = activeDialog();
        QVERIFY(QTest::qWaitFor([&] { return isActiveForWindowManager(firstDialog); }));

        firstDialog->buttons().at(0)->click();
        QTRY_VERIFY(activeDialog() && activeDialog() != firstDialog);
        MessageDialog* nextDialog = activeDialog();
        QVERIFY(keepsTheKeyboard(nextDialog));
        QCOMPARE(fixture.returns, 0);
    }

    // A window of its own that the answer opens (Preferences, from a note's button) keeps the
    // keyboard the window manager gives it: the hand-back still due never takes it to the panel,
    // where a key typed the moment the window came up would land.
    void windowOpenedByTheAnswerKeepsTheKeyboard()
    {
        ActivePanel fixture;
        QVERIFY(fixture.showActive());
        QWidget opened;
        opened.setWindowTitle(QStringLiteral("Preferences"));
        opened.setGeometry(700, 200, 400, 300);
        // A note, as the held hot key's: it takes Return at once.
        auto note = question(QStringLiteral("The hot key is taken"),
                             { { QStringLiteral("Preferences\u2026"), DialogRequest::ButtonRole::defaultAction },
                               { QStringLiteral("OK"), DialogRequest::ButtonRole::cancel } });
        note.look = DialogRequest::Look::messageBox;
        note.modal = false;
        fixture.presenter.present(note, [&](const DialogAnswer& answer) {
            if (answer.buttonIndex != 0)
                return;
            opened.show();
            opened.raise();
            opened.activateWindow();
        });
        QTRY_VERIFY(activeDialog());
        MessageDialog* dialog = activeDialog();
        QVERIFY(QTest::qWaitFor([&] { return isActiveForWindowManager(dialog); }));

        // Typed for real: the window manager gives a new window the keyboard for a fresh user action.
        Xdotool::run({ QStringLiteral("key"), QStringLiteral("Return") });
        QVERIFY(keepsTheKeyboard(&opened));
        QCOMPARE(fixture.returns, 0);
        QVERIFY(neverActivates(QString::number(fixture.panel.winId())));
    }

    // A dialog closed while the user works in another window takes nothing from it.
    void closingDialogWithoutTheKeyboardLeavesItWhereItIs()
    {
        QWidget other;
        other.setGeometry(1200, 600, 300, 200);
        ActivePanel fixture;
        QVERIFY(fixture.showActive());
        const auto ticket = fixture.presenter.present(
            question(QStringLiteral("Clipboard Text Too Long"), { { QStringLiteral("OK"), DialogRequest::ButtonRole::cancel } }), {});
        QTRY_VERIFY(activeDialog());
        const MessageDialog* dialog = activeDialog();
        QVERIFY(QTest::qWaitFor([&] { return isActiveForWindowManager(dialog); }));

        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(QTest::qWaitFor([&] { return isActiveForWindowManager(&other); }));
        fixture.presenter.dismiss(ticket);
        QVERIFY(keepsTheKeyboard(&other));
        QCOMPARE(fixture.returns, 0);
    }
};

QTEST_MAIN(tst_DialogFocusReturnX11)
#include "tst_DialogFocusReturnX11.moc"
