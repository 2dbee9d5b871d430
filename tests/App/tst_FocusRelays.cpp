/*
 * Checks how FocusRelays turns focus requests and window activations into calls on a shell, with a
 * fake host and a hand-driven scheduler in place of real windows and time. The fixture writes what
 * happens into one log of strings, and the tests compare that log as a whole, so order and
 * unwanted extra steps count too. Requests enter through the fixture's focus object, which the
 * relays follow, or through a direct call. Deferred work runs only when a test runs or advances
 * the scheduler.
 */
#include "App/FocusRelays.h"
#include "FakeShellHost.h"
#include "ManualScheduler.h"

#include <QTest>

using Panel = ShellHost::Panel;
using Target = PanelFocus::Target;
// Lets the enum travel in a QVariant, as the data table's columns need.
Q_DECLARE_METATYPE(PanelFocus::Target)

// The views' focus requests become focus for the target one turn after the target panel was made
// active; "window ready for focus" follows a window becoming active.
class tst_FocusRelays : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> m_shell;
    // Built on the fixture's host and attached to its focus object, so it is made after the
    // fixture and released before it.
    std::unique_ptr<FocusRelays> m_relays;

private Q_SLOTS:
    void init()
    {
        m_shell = std::make_unique<ShellFixture>();
        m_relays = std::make_unique<FocusRelays>(m_shell->host);
        m_relays->follow(m_shell->focus);
        m_shell->watchFocus();
    }

    void cleanup()
    {
        m_relays.reset();
        m_shell.reset();
    }

    void relays_data()
    {
        QTest::addColumn<Target>("request");
        QTest::addColumn<bool>("grabbed"); // the view model holds something for the detail panel
        QTest::addColumn<bool>("mainVisible");
        QTest::addColumn<QStringList>("expectedLog");
        QTest::addColumn<bool>("passesEditor");
        const QStringList detail { "updateDetailPanel", "makeKeyAndOrderFront detail" };
        QTest::newRow("prompt") << Target::promptInput << true << true << detail + QStringList { "focus prompt input" } << false;
        QTest::newRow("note passes the editor request") << Target::noteInput << true << true
                                                        << detail + QStringList { "focus note input" } << true;
        QTest::newRow("clipboard editor passes the editor request") << Target::clipboardEditorInput << true << true
                                                                    << detail + QStringList { "focus clipboard editor input" } << true;
        QTest::newRow("updated result passes the editor request") << Target::updatedResultInput << true << true
                                                                  << detail + QStringList { "focus updated result input" } << true;
        // The search field belongs to the main panel: that panel is made active and the detail
        // panel is not even updated, so this works with nothing grabbed.
        QTest::newRow("history search") << Target::clipboardHistorySearch << false << true
                                        << QStringList { "makeKeyAndOrderFront main", "focus history search" } << false;
        QTest::newRow("history search, main panel hidden") << Target::clipboardHistorySearch << true << false << QStringList() << false;
        // The detail panel is still updated, but with nothing to show it is not made active, and
        // the focus request ends there.
        QTest::newRow("prompt, nothing for the detail panel") << Target::promptInput << false << true
                                                              << QStringList { "updateDetailPanel" } << false;
        QTest::newRow("note, detail panel hidden with the main one") << Target::noteInput << true << false
                                                                     << QStringList { "updateDetailPanel" } << false;
    }

    void relays()
    {
        QFETCH(Target, request);
        QFETCH(bool, grabbed);
        QFETCH(bool, mainVisible);
        QFETCH(QStringList, expectedLog);
        QFETCH(bool, passesEditor);
        if (grabbed)
            m_shell->viewModel.applyGrabbedText("grab", std::nullopt);
        // Grabbing text may write to the log itself; cleared here, the log holds only what the
        // request causes.
        m_shell->log.clear();
        m_shell->host.mainVisible = mainVisible;
        m_shell->host.mainPanelPresented = mainVisible;
        // A selection unlike a default one, so the comparison below shows that this very request
        // was handed on.
        const SideEditorFocusRequest editor { false, TextRange { 3, 2 } };
        m_shell->focus.request(request, editor);
        // The trailing space matters: it matches entries such as "focus note input", while the
        // activation entries, which may already be there, do not contain it.
        QVERIFY(m_shell->log.filter("focus ").isEmpty()); // one turn after the panel became active
        m_shell->scheduler->runPending();
        QCOMPARE(m_shell->log, expectedLog);
        if (passesEditor) {
            QVERIFY(m_shell->lastEditorFocus);
            QCOMPARE(m_shell->lastEditorFocus->moveCursorToEnd, editor.moveCursorToEnd);
            QCOMPARE(m_shell->lastEditorFocus->selection, editor.selection);
        }
    }

    // A question the user has yet to answer keeps the keyboard: no relay raises a panel over it.
    void noRelayWhileADialogIsUp()
    {
        m_shell->viewModel.applyGrabbedText("grab", std::nullopt);
        m_shell->host.mainVisible = m_shell->host.mainPanelPresented = true;
        m_shell->host.dialogUp = true;
        m_shell->log.clear();
        // Covers requests for both panels. The log must stay empty even of "updateDetailPanel", so
        // a blocked request stops before its first step.
        for (const Target request : { Target::promptInput, Target::clipboardHistorySearch, Target::noteInput,
                                      Target::clipboardEditorInput, Target::updatedResultInput })
            m_shell->focus.request(request);
        m_relays->focusPromptInput();
        m_shell->scheduler->runPending();
        QCOMPARE(m_shell->log, QStringList());

        m_shell->host.dialogUp = false;
        // Only this new call may act. Had the requests made during the dialog been kept for later,
        // their entries would show up in the log as well.
        m_relays->focusPromptInput();
        m_shell->scheduler->runPending();
        QCOMPARE(m_shell->log, (QStringList { "updateDetailPanel", "makeKeyAndOrderFront detail", "focus prompt input" }));
    }

    void readyForFocus_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("isSheet");
        QTest::addColumn<bool>("freeKeyboard"); // 0.2 s later
        QTest::addColumn<bool>("ready");
        QTest::newRow("main panel") << "main" << false << true << true;
        // An alert and a sheet both come without an identifier; only the sheet flag tells them
        // apart, and only the alert leads to the ready signal.
        QTest::newRow("an alert") << QString() << false << true << true;
        QTest::newRow("detail panel") << "detail" << false << true << false;
        QTest::newRow("preferences") << "preferences" << false << true << false;
        QTest::newRow("a sheet") << QString() << true << true << false;
        // The user went to another program meanwhile, or drags the panel.
        QTest::newRow("main panel, the keyboard gone or held") << "main" << false << false << false;
    }

    void readyForFocus()
    {
        QFETCH(QString, identifier);
        QFETCH(bool, isSheet);
        QFETCH(bool, freeKeyboard);
        QFETCH(bool, ready);
        m_shell->host.freeKeyboard = freeKeyboard;
        m_relays->windowBecameKey(identifier, isSheet);
        // Pins the delay from both sides: nothing at 199 ms, and the signal, where one is due, at
        // exactly 200 ms.
        m_shell->scheduler->advance(std::chrono::milliseconds(199));
        QVERIFY(m_shell->log.isEmpty());
        m_shell->scheduler->advance(std::chrono::milliseconds(1));
        QCOMPARE(m_shell->log, ready ? QStringList { "window ready for focus" } : QStringList());
    }
};

// No widgets or windows are created here, so the test runs without a GUI application or a display.
QTEST_GUILESS_MAIN(tst_FocusRelays)
#include "tst_FocusRelays.moc"
