#include "UserFlowSession.h"
#include "../App/X11TestClients.h"

#include <QJsonObject>
#include <QTest>

#include <csignal>

namespace {

const QString disclosureDisabledKey = QStringLiteral("cloudSubmissionDisclosureDisabled");
const QKeyCombination ctrlShiftV(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V);
// Longer than a person needs to see that a question came up.
constexpr int readMs = 1000;

bool sendsForGood(UserFlowSession& session)
{
    return session.storedSettings().value(disclosureDisabledKey).toBool();
}

} // namespace

// Keys typed fast or by habit never answer a question that was not on screen, every question can
// be put away from the keyboard, and a hot key another program held works once it is let go.
class tst_DialogKeysUserFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quickReturnsNeverConsent();
    void hotkeySheetPutAway_data();
    void hotkeySheetPutAway();
    void heldHotkeyWorksOnceLetGo();
};

// Return twice in the prompt sends the request; the second Return must not agree to send every
// later request without asking. Only the notice's own button does that.
void tst_DialogKeysUserFlow::quickReturnsNeverConsent()
{
    UserFlowSession session;
    QJsonObject settings = UserFlowSession::returningUser();
    settings.insert(QStringLiteral("aiProvider"), QStringLiteral("custom_key"));
    session.writeSettings(settings);
    QVERIFY(session.startOtherProgram());
    QVERIFY(session.startApp());
    QVERIFY(session.showPanelsWithText("Text to fix.\n"));
    QVERIFY(session.type(QStringLiteral("Shorter")));
    QVERIFY(session.press(QStringLiteral("Return Return")));

    const auto notice = session.activeDialog(QStringLiteral("\"Before You Submit\" with the keyboard"));
    QVERIFY(notice);
    const auto shown = [&] { return session.desktop().describe(notice->id).viewable; };
    QVERIFY(session.holdsFor(shown, QStringLiteral("the notice still up after two quick Returns"), readMs));
    QVERIFY2(!sendsForGood(session), session.appLog().constData());
    // Read, Return still agrees to nothing.
    QVERIFY(session.press(QStringLiteral("Return")));
    QVERIFY(session.holdsFor(shown, QStringLiteral("the notice still up after a Return"), readMs));
    QVERIFY(session.press(QStringLiteral("Escape")));
    QVERIFY(session.waitFor([&] { return !shown(); }, QStringLiteral("the notice gone")));
    QVERIFY(session.keyboardStaysWithUs([&] { return session.mainPanel() && session.detailPanel() && session.appDialogs().isEmpty(); },
                                        QStringLiteral("the panels with the keyboard")));
    QVERIFY2(!sendsForGood(session), session.appLog().constData());
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

void tst_DialogKeysUserFlow::hotkeySheetPutAway_data()
{
    QTest::addColumn<bool>("escape"); // else the frame's close button
    QTest::newRow("Escape") << true;
    QTest::newRow("close button") << false;
}

// The first launch's hot-key sheet put away keeps the default hot key and the launch goes on with
// its next question; a key typed straight after it never reaches the other program.
void tst_DialogKeysUserFlow::hotkeySheetPutAway()
{
    QFETCH(bool, escape);
    UserFlowSession session;
    QVERIFY(session.startOtherProgram());
    QVERIFY(session.startApp());
    const auto sheet = session.soleActiveDialog(QStringLiteral("the hot-key sheet with the keyboard"));
    QVERIFY(sheet);
    QCOMPARE(sheet->title, QStringLiteral("Choose Global Hotkey"));
    // A dialog's frame: it closes, it does not maximise (whether it minimises is the window
    // manager's choice: openbox lets every window do it).
    const QList<QByteArray> actions = session.desktop().allowedActions(sheet->id);
    QVERIFY2(actions.contains("_NET_WM_ACTION_CLOSE"), actions.join(' ').constData());
    QVERIFY2(!actions.contains("_NET_WM_ACTION_MAXIMIZE_HORZ") && !actions.contains("_NET_WM_ACTION_MAXIMIZE_VERT"),
             actions.join(' ').constData());

    if (escape)
        QVERIFY(session.press(QStringLiteral("Escape Z")));
    else
        QVERIFY(session.desktop().requestClose(sheet->id) && session.press(QStringLiteral("Z")));
    QVERIFY(session.waitFor([&] { return !session.desktop().describe(sheet->id).viewable; }, QStringLiteral("the sheet gone")));
    const auto question = session.soleActiveDialog(QStringLiteral("the update question with the keyboard"), sheet->id);
    QVERIFY(question);
    const QJsonObject settings = session.storedSettings();
    QCOMPARE(settings.value(QStringLiteral("hotkeyOnboardingCompleted")).toBool(), true);
    QCOMPARE(settings.value(QStringLiteral("globalHotkeyKeyCode")).toInt(), 9);
    QCOMPARE(settings.value(QStringLiteral("globalHotkeyModifiers")).toInt(), 768);
    QVERIFY(session.otherProgramUntouched());
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

// Another program holds Ctrl + Shift + V at the start: the note says so above the launch's panel,
// Return takes the user to Preferences, and once the other program let the key go, closing
// Preferences takes it: the hot key grabs the other program's text.
void tst_DialogKeysUserFlow::heldHotkeyWorksOnceLetGo()
{
    auto holder = std::make_unique<X11TestClients::OtherClient>();
    QVERIFY(holder->grabAllVariants(ctrlShiftV));
    UserFlowSession session;
    QVERIFY(session.startReturningUser());
    const auto note = session.activeDialog(QStringLiteral("the note about the held hot key, with the keyboard"));
    QVERIFY(note);
    const auto panel = session.mainPanel();
    QVERIFY(panel);
    QVERIFY2(session.desktop().isAbove(note->id, panel->id), qPrintable(session.describeDesktop()));

    holder.reset();
    QVERIFY(session.press(QStringLiteral("Return")));
    std::optional<X11Desktop::Window> preferences;
    QVERIFY(session.waitFor([&] {
        preferences = session.appWindowTitled(QStringLiteral("Preferences"));
        return session.hasKeyboard(preferences);
    }, QStringLiteral("Preferences with the keyboard")));
    QVERIFY(session.press(QStringLiteral("Escape")));
    QVERIFY(session.waitFor([&] { return !session.desktop().describe(preferences->id).viewable; },
                            QStringLiteral("Preferences gone")));
    // The keyboard goes back to the panel first, as it does for anyone closing Preferences.
    QVERIFY(session.keyboardSettlesIn([&] { return session.mainPanel(); }, QStringLiteral("the panel with the keyboard")));

    QVERIFY(session.activateOtherProgram());
    QVERIFY(session.waitFor([&] { return !session.mainPanel(); }, QStringLiteral("our panel gone")));
    QVERIFY(session.press(QStringLiteral("ctrl+a ctrl+shift+v")));
    QVERIFY2(session.waitFor([&] { return session.mainPanel() && session.detailPanel(); },
                             QStringLiteral("both panels with the grabbed text")),
             session.appLog().constData());
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

QTEST_GUILESS_MAIN(tst_DialogKeysUserFlow)
#include "tst_DialogKeysUserFlow.moc"
