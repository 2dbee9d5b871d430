#include "UserFlowSession.h"
#include "Xdotool.h"

#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

namespace {

const QString typed = QStringLiteral("make it shorter");
constexpr int escapesToClose = 3;
constexpr int panelCloseMs = 2000;

} // namespace

// Keys typed at once after the hot key, while the capture runs and the panels come up, all reach
// our panel in the order typed and none reaches the program the text came from; afterwards the
// keyboard is free again.
class tst_HotkeyTypingUserFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keysTypedRightAfterTheHotKeyReachThePanel_data();
    void keysTypedRightAfterTheHotKeyReachThePanel();
    void aPressReadAfterOurPanelTookTheKeyboardStillGrabs();
};

void tst_HotkeyTypingUserFlow::keysTypedRightAfterTheHotKeyReachThePanel_data()
{
    // mousepad's keys that leave the caret at the end of its first line, with or without a
    // selection: the prompt takes the keys for a grab, the history's search without one.
    QTest::addColumn<QString>("caretKeys");
    // The hot key the moment the user is back in the other program, the launch's panel still up.
    QTest::addColumn<bool>("rightAfterLeaving");
    QTest::newRow("first line selected") << QStringLiteral("ctrl+Home shift+End") << false;
    QTest::newRow("nothing selected") << QStringLiteral("ctrl+Home End") << false;
    QTest::newRow("first line selected, right after leaving the launch's panel") << QStringLiteral("ctrl+Home shift+End") << true;
}

void tst_HotkeyTypingUserFlow::keysTypedRightAfterTheHotKeyReachThePanel()
{
    QFETCH(QString, caretKeys);
    QFETCH(bool, rightAfterLeaving);
    UserFlowSession session;
    session.writeSettings(UserFlowSession::returningUser());
    QVERIFY(session.startOtherProgram());
    if (rightAfterLeaving) {
        // Selected before the start, so that nothing comes between the return and the hot key:
        // Qt still counts the launch's panel active then.
        QVERIFY(session.press(caretKeys));
        QVERIFY(session.startApp());
        QVERIFY(session.activateOtherProgram());
    } else {
        QVERIFY(session.startApp());
        QVERIFY(session.activateOtherProgram());
        QVERIFY(session.waitFor([&] { return !session.mainPanel(); }, QStringLiteral("the launch's panel hidden")));
        QVERIFY(session.press(caretKeys));
    }

    QVERIFY(session.pressHotKeyAndType(typed));
    const bool whole = session.waitFor([&] { return session.isAppWindowActive() && session.appShows(typed); },
                                       QStringLiteral("\"%1\" whole in our panel").arg(typed));
    // Says what mousepad got when keys went astray.
    QVERIFY(session.otherProgramUntouched());
    QVERIFY(whole);

    // However the panel ends, the keyboard is free: a key typed then reaches mousepad.
    const auto panelsGone = [&] { return !session.mainPanel() && !session.detailPanel(); };
    for (int escape = 0; escape < escapesToClose && !panelsGone(); ++escape) {
        QVERIFY(session.press(QStringLiteral("Escape")));
        if (QTest::qWaitFor(panelsGone, panelCloseMs))
            break;
    }
    QVERIFY(session.keyboardSettlesIn([&] { return std::optional(session.desktop().describe(session.otherProgramWindow())); },
                                      QStringLiteral("mousepad with the keyboard after Escape")));
    QVERIFY(session.type(QStringLiteral("Z")));
    QVERIFY(session.waitFor([&] { return session.desktop().describe(session.otherProgramWindow()).title.startsWith(QLatin1Char('*')); },
                            QStringLiteral("the key typed after Escape in mousepad")));
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

// The app busy (here: stopped) while the user presses the hot key in the other program and types,
// and its pinned panel taking the keyboard meanwhile, as the first panel does at a start: the press
// is no repeat. The other program's selection is grabbed without a key, and the keys land in the
// prompt.
void tst_HotkeyTypingUserFlow::aPressReadAfterOurPanelTookTheKeyboardStillGrabs()
{
    UserFlowSession session;
    QJsonObject settings = UserFlowSession::returningUser();
    settings.insert(QStringLiteral("mainWindowPinned"), true);
    session.writeSettings(settings);
    QVERIFY(session.startOtherProgram());
    QVERIFY(session.press(QStringLiteral("ctrl+Home shift+End")));
    QVERIFY(session.startApp());
    QVERIFY(session.activateOtherProgram());
    QVERIFY(session.waitFor([&] { return session.mainPanel() && !session.isAppWindowActive(); },
                            QStringLiteral("the pinned panel beside the other program")));
    // Qt lets go of its focus window a moment after the window manager moved the keyboard.
    QTest::qWait(1000);

    const auto pid = pid_t(session.appPid());
    ::kill(pid, SIGSTOP);
    auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    QVERIFY(session.press(QStringLiteral("ctrl+shift+v")));
    QVERIFY(Xdotool::activate(QString::number(session.mainPanel()->id), UserFlowSession::windowTimeoutMs));
    QVERIFY(session.type(typed));
    ::kill(pid, SIGCONT);
    resume.dismiss();

    QVERIFY(session.waitFor([&] { return session.appShows(QStringLiteral("A line the other program keeps.")); },
                            QStringLiteral("the other program's line grabbed")));
    QVERIFY(session.waitFor([&] { return session.isAppWindowActive() && session.appShows(typed); },
                            QStringLiteral("\"%1\" whole in our panel").arg(typed)));
    QVERIFY(session.otherProgramUntouched());
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

QTEST_GUILESS_MAIN(tst_HotkeyTypingUserFlow)
#include "tst_HotkeyTypingUserFlow.moc"
