/*
 * Checks that the running app ends promptly and in order from several window states, through the
 * tray or through a signal. The data function crosses states with ways to quit, and each row runs
 * in a session of its own. The test starts the tray and the other program, lets bringAbout() start
 * the app and wait for the wanted windows, then asks it to quit. The resulting Ending is checked
 * for exit kind, exit code and time, and after that the files left behind are checked.
 */
#include "UserFlowSession.h"

#include <QFile>
#include <QTest>

#include <csignal>

namespace {

enum class State { panelsShown, mainPanelPinned, preferencesOpen, firstLaunch };
enum class Way { trayQuit, sigterm, sigint, sighup };

// The whole end, clean-up and store included, on a loaded machine with the sanitizer build.
constexpr qint64 quitBudgetMs = 2000;

} // namespace

// Lets the enum travel through QVariant, which addColumn() and QFETCH rely on. The macro has to
// stand at global scope, so it follows the anonymous namespace.
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(Way)

// Quit from the tray, and the signals a desktop sends at logout or a terminal at Ctrl+C, end the
// running app at once, whatever windows it has up.
class tst_QuitUserFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void endsInEveryState_data();
    void endsInEveryState();

private:
    static bool bringAbout(UserFlowSession& session, State state);
};

void tst_QuitUserFlow::endsInEveryState_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<Way>("way");
    const std::pair<const char*, State> states[] = { { "panels shown", State::panelsShown },
                                                     { "main panel pinned", State::mainPanelPinned },
                                                     { "preferences open", State::preferencesOpen },
                                                     { "first launch", State::firstLaunch } };
    const std::pair<const char*, Way> ways[] = { { "tray Quit", Way::trayQuit }, { "SIGTERM", Way::sigterm },
                                                 { "SIGINT", Way::sigint }, { "SIGHUP", Way::sighup } };
    // Four states times four ways give 16 rows, tagged like "main panel pinned, SIGINT".
    for (const auto& [stateName, state] : states) {
        for (const auto& [wayName, way] : ways)
            QTest::addRow("%s, %s", stateName, wayName) << state << way;
    }
}

// Settings are written before startApp(), so that the app finds them when it starts. The && chains
// stop at the first step that fails, and the caller's QVERIFY then ends the row before a quit is
// tried.
bool tst_QuitUserFlow::bringAbout(UserFlowSession& session, State state)
{
    switch (state) {
    case State::panelsShown:
        session.writeSettings(UserFlowSession::returningUser());
        return session.startApp() && session.showPanelsWithText("Text to fix.\n");
    case State::mainPanelPinned: {
        QJsonObject settings = UserFlowSession::returningUser();
        settings.insert(QStringLiteral("mainWindowPinned"), true);
        session.writeSettings(settings);
        // Pinned, the panel stays up while the user works in the other program.
        return session.startApp() && session.activateOtherProgram()
            && session.waitFor([&] { return session.mainPanel() && !session.isAppWindowActive(); },
                               QStringLiteral("the pinned panel beside the other program"));
    }
    case State::preferencesOpen:
        session.writeSettings(UserFlowSession::returningUser());
        return session.startApp() && session.runLaterStart({ QStringLiteral("quorvel://preferences") }) == 0
            && session.waitFor([&] { return session.appWindowTitled(QStringLiteral("Preferences")).has_value(); },
                               QStringLiteral("Preferences"));
    // No settings are written here, unlike in the other states: that is what makes it a first
    // launch.
    case State::firstLaunch:
        return session.startApp()
            && session.waitFor([&] { return session.appWindowTitled(QStringLiteral("Choose Global Hotkey")).has_value(); },
                               QStringLiteral("the hot-key sheet"));
    }
    return false;
}

void tst_QuitUserFlow::endsInEveryState()
{
    QFETCH(State, state);
    QFETCH(Way, way);
    UserFlowSession session;
    QVERIFY(session.startTray());
    QVERIFY(session.startOtherProgram());
    QVERIFY(bringAbout(session, state));

    UserFlowSession::Ending ending;
    switch (way) {
    case Way::trayQuit: {
        QVERIFY(session.quitFromTray());
        // The clock starts once quitFromTray() has returned, so the time spent in that call does
        // not count against quitBudgetMs.
        QElapsedTimer since;
        since.start();
        ending = session.waitForEnd(since, UserFlowSession::windowTimeoutMs);
        break;
    }
    case Way::sigterm:
        ending = session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs);
        break;
    case Way::sigint:
        ending = session.signalApp(SIGINT, UserFlowSession::windowTimeoutMs);
        break;
    case Way::sighup:
        ending = session.signalApp(SIGHUP, UserFlowSession::windowTimeoutMs);
        break;
    }
    // Checked first, since the exit status, code and time mean something only for a process that
    // has ended.
    QVERIFY2(ending.ended, "quorvel kept running");
    qInfo("ended after %lld ms", ending.milliseconds);
    // A signal left to its default action would kill the process, and QProcess would report
    // CrashExit. NormalExit shows that the app caught the signal and left by itself.
    QCOMPARE(ending.status, QProcess::NormalExit);
    QVERIFY2(ending.exitCode == 0, session.appLog().constData());
    // The bound is exclusive: 1999 ms passes, 2000 ms fails.
    QVERIFY2(ending.milliseconds < quitBudgetMs, qPrintable(QStringLiteral("it took %1 ms").arg(ending.milliseconds)));
    // The clean-up ran to its end: the store was closed (its write-ahead log is folded in and removed).
    QVERIFY(!QFile::exists(session.dataHome() + QStringLiteral("/Quorvel/default.store-wal")));
    QVERIFY(session.otherProgramUntouched());
}

QTEST_GUILESS_MAIN(tst_QuitUserFlow)
#include "tst_QuitUserFlow.moc"
