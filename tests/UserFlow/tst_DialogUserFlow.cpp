#include "UserFlowSession.h"

#include <QJsonObject>
#include <QTest>

#include <csignal>

namespace {

enum class Dialog { beforeYouSubmit, downloadLocalModel, clipboardTextTooLong, notedDelete, sourceDetails, preferences };
// What the answer leads to: each also tells which button was hit.
enum class Then {
    panelsKeepKeyboard, // both panels stay, one of them with the keyboard
    detailPanelGoes, // the entry is gone: the main panel stays alone, with the keyboard
    preferencesOpen, // a remote request without a key asks for one in Preferences, and its alert says so
    errorFollows, // the download fails (nothing is downloaded here) and says so in another alert
};

// Where the main panel lays out its controls, from its top-left corner (fixed sizes).
const QPoint newestRowSourceButton(26, 64);
const QPoint newestRowDeleteButton(257, 64);
const QPoint preferencesButton(254, 24);
const QString note = QStringLiteral("A note");
// Longer than a prompt may send.
const QByteArray tooLongText = QByteArray("word ").repeated(20001);
// An alert stays above the panels with the keyboard until it is answered; a focus relay that
// raises a panel over it does so within 0.2 s.
constexpr int alertHoldMs = 700;

} // namespace

Q_DECLARE_METATYPE(Dialog)
Q_DECLARE_METATYPE(Then)

// Every alert and window that the panels open, answered by each of its buttons, Escape and the
// window manager's close button, leaves the keyboard with us: a key typed afterwards never lands
// in the program the text came from.
class tst_DialogUserFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answerLeavesKeyboardWithUs_data();
    void answerLeavesKeyboardWithUs();

private:
    static bool raise(UserFlowSession& session, Dialog dialog);
    static bool submitPrompt(UserFlowSession& session);
    static bool clickInMainPanel(UserFlowSession& session, const QPoint& offset);
    static std::optional<X11Desktop::Window> shownDialog(UserFlowSession& session, Dialog dialog);
    static std::function<bool()> expectedWindows(UserFlowSession& session, Then then);
};

void tst_DialogUserFlow::answerLeavesKeyboardWithUs_data()
{
    QTest::addColumn<Dialog>("dialog");
    QTest::addColumn<QString>("answer"); // keys; none: the close button
    QTest::addColumn<Then>("then");
    const QString closeButton;
    const QString escape = QStringLiteral("Escape");
    // The first button has the keyboard when an alert opens; Tab moves on, Space presses.
    const QString first = QStringLiteral("space");
    const QString second = QStringLiteral("Tab space");
    const auto cancelledEveryWay = [&](const char* name, Dialog dialog, const char* button, const QString& keys, Then then) {
        QTest::addRow("%s, %s", name, button) << dialog << keys << then;
        QTest::addRow("%s, Escape", name) << dialog << escape << then;
        QTest::addRow("%s, close button", name) << dialog << closeButton << then;
    };
    QTest::newRow("Before You Submit, I Understand") << Dialog::beforeYouSubmit << first << Then::preferencesOpen;
    cancelledEveryWay("Before You Submit", Dialog::beforeYouSubmit, "Cancel", second, Then::panelsKeepKeyboard);
    QTest::newRow("Download Local AI Model?, Download") << Dialog::downloadLocalModel << first << Then::errorFollows;
    cancelledEveryWay("Download Local AI Model?", Dialog::downloadLocalModel, "Cancel", second, Then::panelsKeepKeyboard);
    // One button, "OK", which Return answers.
    cancelledEveryWay("Clipboard Text Too Long", Dialog::clipboardTextTooLong, "OK", QStringLiteral("Return"), Then::panelsKeepKeyboard);
    cancelledEveryWay("source details", Dialog::sourceDetails, "OK", QStringLiteral("Return"), Then::panelsKeepKeyboard);
    // Its "Remember" checkbox has the keyboard first.
    QTest::newRow("noted delete, Delete") << Dialog::notedDelete << second << Then::detailPanelGoes;
    cancelledEveryWay("noted delete", Dialog::notedDelete, "Cancel", QStringLiteral("Tab Tab space"), Then::panelsKeepKeyboard);
    QTest::newRow("Preferences, Escape") << Dialog::preferences << escape << Then::panelsKeepKeyboard;
    QTest::newRow("Preferences, Ctrl+W") << Dialog::preferences << QStringLiteral("ctrl+w") << Then::panelsKeepKeyboard;
    QTest::newRow("Preferences, close button") << Dialog::preferences << closeButton << Then::panelsKeepKeyboard;
}

bool tst_DialogUserFlow::submitPrompt(UserFlowSession& session)
{
    return session.type(QStringLiteral("Shorter")) && session.press(QStringLiteral("Return"));
}

bool tst_DialogUserFlow::clickInMainPanel(UserFlowSession& session, const QPoint& offset)
{
    const auto panel = session.mainPanel();
    return panel && session.click(panel->geometry.topLeft() + offset);
}

bool tst_DialogUserFlow::raise(UserFlowSession& session, Dialog dialog)
{
    QJsonObject settings = UserFlowSession::returningUser();
    if (dialog == Dialog::beforeYouSubmit)
        settings.insert(QStringLiteral("aiProvider"), QStringLiteral("custom_key"));
    session.writeSettings(settings);
    if (!session.startApp())
        return false;
    switch (dialog) {
    case Dialog::beforeYouSubmit:
    case Dialog::downloadLocalModel:
        return session.showPanelsWithText("Text to fix.\n") && submitPrompt(session);
    case Dialog::clipboardTextTooLong:
        return session.showPanelsWithText(tooLongText) && submitPrompt(session);
    case Dialog::notedDelete:
        // The copied entry selected, a note written and saved, then the row's delete button. With
        // the accessibility bus up Qt holds typed keys for its answer, clicks not: the click waits
        // for the note on screen, as the user sees it before clicking. The save may still be on
        // its way: the question comes for the note saved or still in the editor.
        return session.copyInOtherProgram() && session.showMainPanel() && session.press(QStringLiteral("ctrl+1"))
            && session.waitFor([&] { return session.detailPanel().has_value(); }, QStringLiteral("the entry in the detail panel"))
            && session.press(QStringLiteral("ctrl+shift+n"))
            && session.keyboardSettlesIn([&] { return session.detailPanel(); }, QStringLiteral("the note editor with the keyboard"))
            && session.type(note) && session.waitFor([&] { return session.appShows(note); }, QStringLiteral("the note typed"))
            && session.press(QStringLiteral("ctrl+Return"))
            && session.keyboardSettlesIn([&] { return session.detailPanel(); }, QStringLiteral("the prompt with the keyboard"))
            && clickInMainPanel(session, newestRowDeleteButton);
    case Dialog::sourceDetails:
        // Grabbed text in the panel, which the detail panel's prompt wants the keyboard for.
        return session.copyInOtherProgram() && session.showPanelsWithText("Text to fix.\n")
            && clickInMainPanel(session, newestRowSourceButton);
    case Dialog::preferences:
        return session.showPanelsWithText("Text to fix.\n") && clickInMainPanel(session, preferencesButton);
    }
    return false;
}

std::optional<X11Desktop::Window> tst_DialogUserFlow::shownDialog(UserFlowSession& session, Dialog dialog)
{
    if (dialog != Dialog::preferences)
        return session.activeDialog(QStringLiteral("the alert with the keyboard"));
    std::optional<X11Desktop::Window> preferences;
    session.waitFor([&] {
        preferences = session.appWindowTitled(QStringLiteral("Preferences"));
        return session.hasKeyboard(preferences);
    }, QStringLiteral("Preferences with the keyboard"));
    return preferences;
}

std::function<bool()> tst_DialogUserFlow::expectedWindows(UserFlowSession& session, Then then)
{
    switch (then) {
    case Then::panelsKeepKeyboard:
    case Then::errorFollows:
        return [&session] { return session.mainPanel() && session.detailPanel() && session.appDialogs().isEmpty(); };
    case Then::detailPanelGoes:
        return [&session] { return session.mainPanel() && !session.detailPanel() && session.appDialogs().isEmpty(); };
    case Then::preferencesOpen:
        // Preferences says at once, in an alert of its own, what the chosen provider lacks.
        return [&session] {
            const auto preferences = session.appWindowTitled(QStringLiteral("Preferences"));
            const QList<X11Desktop::Window> dialogs = session.appDialogs();
            return preferences && dialogs.size() == 1 && dialogs.front().transientFor == preferences->id
                && session.hasKeyboard(dialogs.front()) && session.appShows(QStringLiteral("API Key Required"));
        };
    }
    return [] { return false; };
}

void tst_DialogUserFlow::answerLeavesKeyboardWithUs()
{
    QFETCH(Dialog, dialog);
    QFETCH(QString, answer);
    QFETCH(Then, then);
    UserFlowSession session;
    QVERIFY(session.startOtherProgram());
    QVERIFY(raise(session, dialog));
    const auto shown = shownDialog(session, dialog);
    QVERIFY(shown);
    const qsizetype dialogs = dialog == Dialog::preferences ? 0 : 1;
    const auto aloneAboveThePanels = [&] {
        const auto main = session.mainPanel();
        const auto detail = session.detailPanel();
        return session.appDialogs().size() == dialogs && session.desktop().activeWindow() == shown->id && main
            && session.desktop().isAbove(shown->id, main->id) && (!detail || session.desktop().isAbove(shown->id, detail->id));
    };
    QVERIFY(session.holdsFor(aloneAboveThePanels, QStringLiteral("the alert alone above the panels with the keyboard"), alertHoldMs));

    // A key typed straight after an answer that leaves the keyboard in the prompt goes there: it
    // must never land in the other program while the alert goes. (In the main panel a key starts
    // a search of the history, which changes what the panels show.)
    const bool typesAfter = then == Then::panelsKeepKeyboard
        && (dialog == Dialog::beforeYouSubmit || dialog == Dialog::downloadLocalModel || dialog == Dialog::clipboardTextTooLong);
    const QString typedAfter = typesAfter ? QStringLiteral("Z") : QString();
    if (answer.isEmpty())
        QVERIFY(session.desktop().requestClose(shown->id) && (typedAfter.isEmpty() || session.press(typedAfter)));
    else
        QVERIFY(session.press(answer + QLatin1Char(' ') + typedAfter));
    QVERIFY(session.waitFor([&] { return !session.desktop().describe(shown->id).viewable; }, QStringLiteral("the alert gone")));
    if (then == Then::errorFollows) {
        const auto error = session.activeDialog(QStringLiteral("the error alert with the keyboard"), shown->id);
        QVERIFY(error);
        QVERIFY(session.press(QStringLiteral("Return")));
    }
    QVERIFY(session.keyboardStaysWithUs(expectedWindows(session, then), QStringLiteral("the keyboard back with us")));
    if (then == Then::preferencesOpen)
        QCOMPARE(session.storedSettings().value(QStringLiteral("cloudSubmissionDisclosureDisabled")).toBool(), true);
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

QTEST_GUILESS_MAIN(tst_DialogUserFlow)
#include "tst_DialogUserFlow.moc"
