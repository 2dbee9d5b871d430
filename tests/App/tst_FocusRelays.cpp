#include "App/FocusRelays.h"
#include "FakeShellHost.h"
#include "Model/NotificationNames.h"
#include "ManualScheduler.h"
#include "Platform/NotificationCenter.h"

#include <QTest>

using Panel = ShellHost::Panel;
namespace Names = NotificationNames;

// The views' focus requests become plain focus names one turn after the target panel was made
// active; "WindowReadyForFocus" follows a window becoming active.
class tst_FocusRelays : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> m_shell;
    std::unique_ptr<FocusRelays> m_relays;

private Q_SLOTS:
    void init()
    {
        m_shell = std::make_unique<ShellFixture>();
        m_relays = std::make_unique<FocusRelays>(m_shell->host);
        m_shell->watch({ Names::quorvelFocusPromptInput, Names::quorvelFocusClipboardHistorySearch, Names::quorvelFocusNoteInput,
                         Names::quorvelFocusClipboardEditorInput, Names::quorvelFocusUpdatedResultInput, Names::windowReadyForFocus });
    }

    void cleanup()
    {
        m_relays.reset();
        m_shell.reset();
    }

    void relays_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<bool>("grabbed"); // the view model holds something for the detail panel
        QTest::addColumn<bool>("mainVisible");
        QTest::addColumn<QStringList>("expectedLog");
        QTest::addColumn<QVariantMap>("expectedUserInfo");
        const QVariantMap info { { "moveCursorToEnd", true }, { "selectionLocation", 3 } };
        const QStringList detail { "updateDetailPanel", "makeKeyAndOrderFront detail" };
        QTest::newRow("prompt drops user info") << QString(Names::quorvelRequestFocusPromptInput) << info << true << true
                                                << detail + QStringList { "post QuorvelFocusPromptInput" } << QVariantMap();
        QTest::newRow("note passes user info") << QString(Names::quorvelRequestFocusNoteInput) << info << true << true
                                               << detail + QStringList { "post QuorvelFocusNoteInput" } << info;
        QTest::newRow("clipboard editor without user info") << QString(Names::quorvelRequestFocusClipboardEditorInput) << QVariantMap() << true << true
                                                            << detail + QStringList { "post QuorvelFocusClipboardEditorInput" } << QVariantMap();
        QTest::newRow("updated result passes user info") << QString(Names::quorvelRequestFocusUpdatedResultInput) << info << true << true
                                                         << detail + QStringList { "post QuorvelFocusUpdatedResultInput" } << info;
        QTest::newRow("history search") << QString(Names::quorvelRequestFocusClipboardHistorySearch) << info << false << true
                                        << QStringList { "makeKeyAndOrderFront main", "post QuorvelFocusClipboardHistorySearch" } << QVariantMap();
        QTest::newRow("history search, main panel hidden") << QString(Names::quorvelRequestFocusClipboardHistorySearch) << QVariantMap() << true << false
                                                           << QStringList() << QVariantMap();
        QTest::newRow("prompt, nothing for the detail panel") << QString(Names::quorvelRequestFocusPromptInput) << QVariantMap() << false << true
                                                              << QStringList { "updateDetailPanel" } << QVariantMap();
        QTest::newRow("note, detail panel hidden with the main one") << QString(Names::quorvelRequestFocusNoteInput) << info << true << false
                                                                     << QStringList { "updateDetailPanel" } << QVariantMap();
    }

    void relays()
    {
        QFETCH(QString, request);
        QFETCH(QVariantMap, userInfo);
        QFETCH(bool, grabbed);
        QFETCH(bool, mainVisible);
        QFETCH(QStringList, expectedLog);
        QFETCH(QVariantMap, expectedUserInfo);
        if (grabbed)
            m_shell->viewModel.applyGrabbedText("grab", std::nullopt);
        m_shell->log.clear();
        m_shell->host.mainVisible = mainVisible;
        m_shell->host.mainPanelPresented = mainVisible;
        NotificationCenter::defaultCenter().post(request, {}, userInfo);
        QVERIFY(m_shell->posted.isEmpty()); // one turn after the panel became active
        m_shell->scheduler->runPending();
        QCOMPARE(m_shell->log, expectedLog);
        if (!m_shell->posted.isEmpty())
            QCOMPARE(m_shell->posted.first().userInfo, expectedUserInfo);
    }

    // A question the user has yet to answer keeps the keyboard: no relay raises a panel over it.
    void noRelayWhileADialogIsUp()
    {
        m_shell->viewModel.applyGrabbedText("grab", std::nullopt);
        m_shell->host.mainVisible = m_shell->host.mainPanelPresented = true;
        m_shell->host.dialogUp = true;
        m_shell->log.clear();
        for (const QLatin1String request : { Names::quorvelRequestFocusPromptInput, Names::quorvelRequestFocusClipboardHistorySearch,
                                             Names::quorvelRequestFocusNoteInput, Names::quorvelRequestFocusClipboardEditorInput,
                                             Names::quorvelRequestFocusUpdatedResultInput })
            NotificationCenter::defaultCenter().post(request);
        m_relays->focusPromptInput();
        m_shell->scheduler->runPending();
        QCOMPARE(m_shell->log, QStringList());

        m_shell->host.dialogUp = false;
        m_relays->focusPromptInput();
        m_shell->scheduler->runPending();
        QCOMPARE(m_shell->log, (QStringList { "updateDetailPanel", "makeKeyAndOrderFront detail", "post QuorvelFocusPromptInput" }));
    }

    void readyForFocus_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("isSheet");
        QTest::addColumn<bool>("freeKeyboard"); // 0.2 s later
        QTest::addColumn<bool>("ready");
        QTest::newRow("main panel") << "main" << false << true << true;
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
        m_shell->scheduler->advance(std::chrono::milliseconds(199));
        QVERIFY(m_shell->posted.isEmpty());
        m_shell->scheduler->advance(std::chrono::milliseconds(1));
        QCOMPARE(m_shell->log, ready ? QStringList { "post WindowReadyForFocus" } : QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_FocusRelays)
#include "tst_FocusRelays.moc"
