#include "UserFlowSession.h"

#include "Store/ModelStoreLoader.h"
#include "Store/SqliteDatabase.h"
#include "Store/SqliteError.h"

#include <QTest>

#include <csignal>

namespace {

// The other program's text, as the test copies it: its first line, then all of it.
const QString firstLine = QStringLiteral("A line the other program keeps.");
const QString wholeText = QStringLiteral("A line the other program keeps.\nAnd a second one.\n");
// Matches the whole text's entry only.
const QString matchingQuery = QStringLiteral("second one");
// Matches nothing in the history.
const QString unmatchedQuery = QStringLiteral("zzqx");
// A blank spot of the newest row, from the main panel's top-left corner (fixed sizes).
const QPoint newestRow(140, 64);
// Long enough for the window manager to pass the keyboard on and for the panels to follow.
constexpr int settleMs = 1000;

} // namespace

// The panels' keys as a user presses them on the window manager the tier runs under: the delete
// keys in the history panel, Escape one step at a time out of a search and then out of the panels,
// and a search that keeps the keyboard while what it finds comes and goes in the detail panel.
class tst_KeyboardUserFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deleteKeysDeleteTheSelectedRow_data();
    void deleteKeysDeleteTheSelectedRow();
    void escapeLeavesTheSearchThenThePanels_data();
    void escapeLeavesTheSearchThenThePanels();
    void theSearchKeepsTheKeyboardWhenItsHitComesBack();

private:
    static int savedEntriesHolding(UserFlowSession& session, const QString& text);
    // Waits until the running app's saved history holds `text` `count` times; on a time-out warns
    // with what it holds, the desktop and the app's log.
    static bool savedHistoryHolds(UserFlowSession& session, const QString& text, int count);
    // Two entries, the first line older than the whole text, and the main panel with the keyboard.
    static bool twoEntriesInTheMainPanel(UserFlowSession& session);
};

int tst_KeyboardUserFlow::savedEntriesHolding(UserFlowSession& session, const QString& text)
{
    try {
        const auto store = SqliteDatabase::openExistingFile(session.dataHome() + QStringLiteral("/Quorvel/")
                                                            + QLatin1String(ModelStoreLoader::storeName));
        store->setBusyTimeout(1000);
        SqliteStatement& count = store->statement(R"(SELECT count(*) FROM "ClipboardItemModel" WHERE "textContent" = ?)");
        count.bindText(0, text);
        return count.step() ? int(count.integer(0)) : 0;
    } catch (const SqliteError&) {
        return -1;
    }
}

bool tst_KeyboardUserFlow::savedHistoryHolds(UserFlowSession& session, const QString& text, int count)
{
    if (QTest::qWaitFor([&] { return savedEntriesHolding(session, text) == count; }, UserFlowSession::windowTimeoutMs))
        return true;
    qWarning("the saved history holds \"%s\" %d times, not %d (the first line %d, the whole text %d); the desktop:\n%s\nthe app's log:\n%s",
             qPrintable(text), savedEntriesHolding(session, text), count, savedEntriesHolding(session, firstLine),
             savedEntriesHolding(session, wholeText), qPrintable(session.describeDesktop()), session.appLog().constData());
    return false;
}

bool tst_KeyboardUserFlow::twoEntriesInTheMainPanel(UserFlowSession& session)
{
    // A copy is saved before the next one: two copies moments apart are one change to a program
    // that reads the clipboard when it gets to it.
    return session.startReturningUser() && session.activateOtherProgram()
        && session.waitFor([&] { return !session.mainPanel(); }, QStringLiteral("the launch's panel hidden"))
        && session.press(QStringLiteral("ctrl+Home shift+End ctrl+c")) && savedHistoryHolds(session, firstLine, 1)
        && session.press(QStringLiteral("ctrl+a ctrl+c")) && savedHistoryHolds(session, wholeText, 1) && session.showMainPanel();
}

void tst_KeyboardUserFlow::deleteKeysDeleteTheSelectedRow_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("byClick");
    for (const char* key : { "Delete", "ctrl+BackSpace", "KP_Delete" }) {
        QTest::addRow("%s, the row chosen by Down", key) << QString::fromLatin1(key) << false;
        QTest::addRow("%s, the row clicked", key) << QString::fromLatin1(key) << true;
    }
}

// The newest entry is selected when the panel opens; Down selects the older one, a click then
// the newest again. The key deletes the selected entry and only that one.
void tst_KeyboardUserFlow::deleteKeysDeleteTheSelectedRow()
{
    QFETCH(QString, key);
    QFETCH(bool, byClick);
    UserFlowSession session;
    QVERIFY(twoEntriesInTheMainPanel(session));
    QVERIFY(session.waitFor([&] { return session.detailPanel() && session.hasKeyboard(session.mainPanel()); },
                            QStringLiteral("the newest entry in the detail panel, the main panel with the keyboard")));
    // As a person does, the click comes a moment after Down: a plain click on the selected row
    // would unselect it.
    const auto mainPanelKeeps = [&] {
        return session.keyboardSettlesIn([&] { return session.mainPanel(); }, QStringLiteral("the main panel with the keyboard"));
    };
    QVERIFY(session.press(QStringLiteral("Down")));
    QVERIFY(mainPanelKeeps());
    if (byClick) {
        QVERIFY(session.click(session.mainPanel()->geometry.topLeft() + newestRow));
        QVERIFY(mainPanelKeeps());
    }

    QVERIFY(session.press(key));
    const QString deleted = byClick ? wholeText : firstLine;
    const QString kept = byClick ? firstLine : wholeText;
    QVERIFY(savedHistoryHolds(session, deleted, 0));
    QVERIFY(savedHistoryHolds(session, kept, 1));
    QVERIFY(session.otherProgramUntouched());
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

void tst_KeyboardUserFlow::escapeLeavesTheSearchThenThePanels_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("a search with a hit") << matchingQuery;
    QTest::newRow("a search without hits") << unmatchedQuery;
}

// Grabbed text in the panels, Ctrl+F and a query: the first Escape ends the search and brings
// back the grab, with both panels up; the second hides the panels and gives the keyboard back.
void tst_KeyboardUserFlow::escapeLeavesTheSearchThenThePanels()
{
    QFETCH(QString, query);
    UserFlowSession session;
    QVERIFY(session.startReturningUser());
    QVERIFY(session.copyInOtherProgram());
    QVERIFY(savedHistoryHolds(session, wholeText, 1));
    QVERIFY(session.showPanelsWithText("Text to fix.\n"));

    QVERIFY(session.press(QStringLiteral("ctrl+f")));
    QVERIFY(session.type(query));
    const auto bothPanels = [&] { return session.mainPanel() && session.detailPanel(); };
    QVERIFY(session.waitFor([&] { return bothPanels() && session.hasKeyboard(session.mainPanel()) && session.appShows(query); },
                            QStringLiteral("the query in the search field, both panels up")));

    QVERIFY(session.press(QStringLiteral("Escape")));
    const auto searchEnded = [&] { return bothPanels() && session.isAppWindowActive() && !session.appShows(query); };
    QVERIFY(session.waitFor(searchEnded, QStringLiteral("the search ended, both panels up")));
    QVERIFY(session.holdsFor(searchEnded, QStringLiteral("both panels up after the search"), settleMs));

    QVERIFY(session.press(QStringLiteral("Escape")));
    QVERIFY(session.waitFor([&] { return !session.mainPanel() && !session.detailPanel()
                                         && session.desktop().activeWindow() == session.otherProgramWindow(); },
                            QStringLiteral("the panels hidden, the keyboard back in the other program")));
    QVERIFY(session.otherProgramUntouched());
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

// A query without hits empties the selection and the detail panel goes; the query changed to
// one with a hit brings it back. The keys typed next still go to the search field.
void tst_KeyboardUserFlow::theSearchKeepsTheKeyboardWhenItsHitComesBack()
{
    UserFlowSession session;
    QVERIFY(session.startReturningUser());
    QVERIFY(session.copyInOtherProgram());
    QVERIFY(savedHistoryHolds(session, wholeText, 1));
    QVERIFY(session.showMainPanel());
    QVERIFY(session.waitFor([&] { return session.detailPanel().has_value(); }, QStringLiteral("the newest entry in the detail panel")));

    QVERIFY(session.press(QStringLiteral("ctrl+f")));
    QVERIFY(session.type(QStringLiteral("coffee")));
    QVERIFY(session.waitFor([&] { return !session.detailPanel() && session.hasKeyboard(session.mainPanel()) && session.appShows(QStringLiteral("coffee")); },
                            QStringLiteral("the search without hits, the detail panel gone")));
    QVERIFY(session.press(QStringLiteral("ctrl+a")));
    QVERIFY(session.type(matchingQuery));
    QVERIFY(session.waitFor([&] { return session.detailPanel() && session.appShows(matchingQuery); },
                            QStringLiteral("the hit in the detail panel")));
    QVERIFY(session.type(QStringLiteral("ZZ")));
    const QString typed = matchingQuery + QStringLiteral("ZZ");
    QVERIFY(session.waitFor([&] { return session.appShows(typed); }, QStringLiteral("the keys typed after the hit in the search field")));
    QVERIFY(session.holdsFor([&] { return session.hasKeyboard(session.mainPanel()); }, QStringLiteral("the main panel with the keyboard"), settleMs));
    QVERIFY(session.otherProgramUntouched());
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

QTEST_GUILESS_MAIN(tst_KeyboardUserFlow)
#include "tst_KeyboardUserFlow.moc"
