#include "UserFlowSession.h"

#include <QJsonObject>
#include <QTest>

#include <csignal>

namespace {

// The update question is due 1.5 s after the panel first shows: the sheet stays alone past that.
constexpr int sheetAloneMs = 2500;
constexpr int questionAloneMs = 1000;
// Where the keyboard goes at a first launch depends on the order in which the window manager takes
// up the panel and its sheet, which varies from launch to launch.
constexpr int freshLaunches = 4;

} // namespace

// The first launch on a desktop without a tray asks three things: the hot key (a sheet on the main
// panel), automatic updates, and says how to reach Quorvel without an icon. They come one after
// another, each with the keyboard, and nothing typed reaches the program the user was in.
class tst_FirstLaunchUserFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneQuestionAtATime_data();
    void oneQuestionAtATime();
    void sheetTakesTheKeyboardAtEveryLaunch();
    void hotKeyWhileTheUpdateQuestionWaits();
};

// The dark pass is only for the pictures a person looks at.
void tst_FirstLaunchUserFlow::oneQuestionAtATime_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void tst_FirstLaunchUserFlow::oneQuestionAtATime()
{
    QFETCH(bool, dark);
    if (dark && qEnvironmentVariableIsEmpty("QUORVEL_SCREENSHOT_DIR"))
        QSKIP("pictures are not kept");
    const QString theme = dark ? QStringLiteral("-dark") : QString();
    UserFlowSession session;
    if (dark)
        session.useDarkPalette();
    QVERIFY(session.startOtherProgram());
    QVERIFY(session.startApp());
    const auto onlyOneDialog = [&] { return session.appDialogs().size() <= 1; };

    const auto sheet = session.soleActiveDialog(QStringLiteral("the hot-key sheet with the keyboard"));
    QVERIFY(sheet);
    QCOMPARE(sheet->title, QStringLiteral("Choose Global Hotkey"));
    QVERIFY(session.holdsFor(onlyOneDialog, QStringLiteral("the sheet alone"), sheetAloneMs));
    session.screenshot(QStringLiteral("first-launch-1-sheet") + theme);
    // Each answer with a key straight after it: the next question comes a moment later, and until
    // then the keyboard stays with the panel.
    QVERIFY(session.press(QStringLiteral("Return Z"))); // "Save"

    const auto question = session.soleActiveDialog(QStringLiteral("the update question with the keyboard"), sheet->id);
    QVERIFY(question);
    QCOMPARE(question->title, QStringLiteral("Quorvel"));
    const auto panel = session.mainPanel();
    QVERIFY(panel);
    QCOMPARE(question->transientFor, panel->id);
    QVERIFY(session.holdsFor(onlyOneDialog, QStringLiteral("the question alone"), questionAloneMs));
    session.screenshot(QStringLiteral("first-launch-2-question") + theme);
    QVERIFY(session.press(QStringLiteral("Escape Z"))); // "Not Now"

    const auto note = session.soleActiveDialog(QStringLiteral("the no-tray note with the keyboard"), question->id);
    QVERIFY(note);
    QVERIFY(note->transientFor != panel->id);
    session.screenshot(QStringLiteral("first-launch-3-note") + theme);
    QVERIFY(session.press(QStringLiteral("Return"))); // "OK"
    QVERIFY(session.waitFor([&] { return session.appDialogs().isEmpty(); }, QStringLiteral("every question answered")));
    QVERIFY(session.otherProgramUntouched());

    const QJsonObject settings = session.storedSettings();
    QCOMPARE(settings.value(QStringLiteral("hotkeyOnboardingCompleted")).toBool(), true);
    QCOMPARE(settings.value(QStringLiteral("autoCheckForUpdates")).toInt(), 0);
    QCOMPARE(settings.value(QStringLiteral("noTrayNoteShown")).toBool(), true);

    const UserFlowSession::Ending ending = session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs);
    QVERIFY(ending.ended);
    QVERIFY2(ending.exitCode == 0, session.appLog().constData());
}

void tst_FirstLaunchUserFlow::sheetTakesTheKeyboardAtEveryLaunch()
{
    for (int launch = 1; launch <= freshLaunches; ++launch) {
        const QByteArray which = "launch " + QByteArray::number(launch);
        UserFlowSession session;
        QVERIFY2(session.startOtherProgram(), which);
        QVERIFY2(session.startApp(), which);
        const auto sheet = session.soleActiveDialog(QStringLiteral("the hot-key sheet with the keyboard"));
        QVERIFY2(sheet, which);
        QVERIFY2(session.keyboardStaysWithUs([&] { return session.hasKeyboard(sheet); }, QStringLiteral("the sheet with the keyboard")),
                 which);
        QVERIFY2(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended, which);
    }
}

// The user saved the hot key and went back to their program with the update question still up:
// the hot key brings the panels, whose fresh show takes the question down, and what is typed
// straight after it lands in the prompt.
void tst_FirstLaunchUserFlow::hotKeyWhileTheUpdateQuestionWaits()
{
    UserFlowSession session;
    QVERIFY(session.startOtherProgram());
    QVERIFY(session.startApp());
    const auto sheet = session.soleActiveDialog(QStringLiteral("the hot-key sheet with the keyboard"));
    QVERIFY(sheet);
    QVERIFY(session.press(QStringLiteral("Return"))); // "Save"
    QVERIFY(session.soleActiveDialog(QStringLiteral("the update question with the keyboard"), sheet->id));

    QVERIFY(session.activateOtherProgram());
    QVERIFY(session.press(QStringLiteral("ctrl+Home shift+End")));
    const QString typed = QStringLiteral("make it shorter");
    QVERIFY(session.pressHotKeyAndType(typed));
    const bool whole = session.waitFor([&] { return session.isAppWindowActive() && session.appShows(typed); },
                                       QStringLiteral("\"%1\" whole in our panel").arg(typed));
    QVERIFY(session.otherProgramUntouched());
    QVERIFY(whole);
    QVERIFY(session.appDialogs().isEmpty());
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

QTEST_GUILESS_MAIN(tst_FirstLaunchUserFlow)
#include "tst_FirstLaunchUserFlow.moc"
