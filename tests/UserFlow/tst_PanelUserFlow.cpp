#include "UserFlowSession.h"

#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

namespace {

enum class PopoverClose { closeButton, escape, clickBeside };
enum class SearchEnd { escape, clearButton, backspace };

// Where the panels lay out their controls (fixed sizes): the provider button from the detail
// panel's bottom-right corner, the popover's controls from its top corners, the search field's
// clear button from the main panel's top-left corner.
const QPoint providerButtonFromBottomRight(-102, -28);
const QPoint byokSegment(169, 29);
const QPoint popoverCloseFromTopRight(-29, 29);
const QPoint originalPaneInDetailPanel(100, 100);
const QPoint searchClearButton(259, 62);
// Matches nothing in the history.
const QString unmatchedQuery = QStringLiteral("zzqx");
// Losing the keyboard to the popover would hide the panels 0.05 s later.
constexpr int popoverHoldMs = 500;
// Twice the second that the panels once gave the window manager.
constexpr int busyManagerMs = 2000;

} // namespace

Q_DECLARE_METATYPE(PopoverClose)
Q_DECLARE_METATYPE(SearchEnd)

// The panels' own popups and fields keep the keyboard in the panels: the provider popover opens,
// is used and closes with both panels staying; Ctrl+F from the detail panel sends what is typed
// next into the history search, and every way out of the search brings back the selection from
// before it. A window manager slow to hand the panels the keyboard does not take them down.
class tst_PanelUserFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void providerPopoverKeepsPanels_data();
    void providerPopoverKeepsPanels();
    void searchFromDetailPanelRestoresSelection_data();
    void searchFromDetailPanelRestoresSelection();
    void busyWindowManagerStillBringsThePanels();
};

void tst_PanelUserFlow::providerPopoverKeepsPanels_data()
{
    QTest::addColumn<PopoverClose>("close");
    QTest::newRow("close button") << PopoverClose::closeButton;
    QTest::newRow("Escape") << PopoverClose::escape;
    QTest::newRow("click beside it") << PopoverClose::clickBeside;
}

void tst_PanelUserFlow::providerPopoverKeepsPanels()
{
    QFETCH(PopoverClose, close);
    UserFlowSession session;
    QVERIFY(session.startOtherProgram());
    session.writeSettings(UserFlowSession::returningUser());
    QVERIFY(session.startApp());
    QVERIFY(session.showPanelsWithText("Text to fix.\n"));
    const auto bothPanels = [&] { return session.mainPanel() && session.detailPanel(); };

    const auto detail = session.detailPanel();
    QVERIFY(session.click(detail->geometry.bottomRight() + providerButtonFromBottomRight));
    std::optional<X11Desktop::Window> popover;
    QVERIFY(session.waitFor([&] { return (popover = session.appPopup()).has_value(); }, QStringLiteral("the provider popover")));
    QVERIFY(session.holdsFor([&] { return bothPanels() && session.appPopup(); }, QStringLiteral("both panels under the popover"), popoverHoldMs));

    // Used: the provider chosen in it is stored at once.
    QVERIFY(session.click(popover->geometry.topLeft() + byokSegment));
    QVERIFY(session.waitFor([&] {
        return session.storedSettings().value(QStringLiteral("aiProvider")).toString() == QLatin1String("custom_key");
    }, QStringLiteral("the provider stored")));
    QVERIFY(session.appPopup());
    popover = session.appPopup();

    switch (close) {
    case PopoverClose::closeButton:
        QVERIFY(session.click(popover->geometry.topRight() + popoverCloseFromTopRight));
        break;
    case PopoverClose::escape:
        QVERIFY(session.press(QStringLiteral("Escape")));
        break;
    case PopoverClose::clickBeside:
        QVERIFY(session.click(detail->geometry.topLeft() + originalPaneInDetailPanel));
        break;
    }
    QVERIFY(session.keyboardStaysWithUs([&] { return bothPanels() && !session.appPopup(); },
                                        QStringLiteral("the popover closed, both panels with the keyboard")));
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

void tst_PanelUserFlow::searchFromDetailPanelRestoresSelection_data()
{
    QTest::addColumn<SearchEnd>("end");
    QTest::newRow("Escape") << SearchEnd::escape;
    QTest::newRow("clear button") << SearchEnd::clearButton;
    QTest::newRow("Backspace") << SearchEnd::backspace;
}

void tst_PanelUserFlow::searchFromDetailPanelRestoresSelection()
{
    QFETCH(SearchEnd, end);
    UserFlowSession session;
    QVERIFY(session.startOtherProgram());
    session.writeSettings(UserFlowSession::returningUser());
    QVERIFY(session.startApp());
    // A copied entry, selected: the detail panel shows it. Tab takes the keyboard to its prompt.
    QVERIFY(session.copyInOtherProgram());
    QVERIFY(session.showMainPanel());
    QVERIFY(session.press(QStringLiteral("ctrl+1")));
    QVERIFY(session.waitFor([&] { return session.detailPanel().has_value(); }, QStringLiteral("the entry in the detail panel")));
    QVERIFY(session.press(QStringLiteral("Tab")));
    QVERIFY(session.keyboardSettlesIn([&] { return session.detailPanel(); }, QStringLiteral("the detail panel with the keyboard")));

    // What is typed after Ctrl+F searches the history: matching nothing, it empties the selection
    // and the detail panel goes. Typed into the prompt instead, it would leave the panel up.
    // Typed at once: the window manager may make the main panel active only after some of it.
    // The whole query on screen: Qt holds typed keys for the accessibility bus's answer, clicks
    // not, and the rest of it would search again after the clear button.
    QVERIFY(session.press(QStringLiteral("ctrl+f")));
    QVERIFY(session.type(unmatchedQuery));
    QVERIFY(session.waitFor([&] {
        return session.hasKeyboard(session.mainPanel()) && !session.detailPanel() && session.appShows(unmatchedQuery);
    }, QStringLiteral("the search matching nothing, in the main panel")));

    switch (end) {
    case SearchEnd::escape:
        QVERIFY(session.press(QStringLiteral("Escape")));
        break;
    case SearchEnd::clearButton:
        QVERIFY(session.click(session.mainPanel()->geometry.topLeft() + searchClearButton));
        break;
    case SearchEnd::backspace:
        QVERIFY(session.press(QStringList(unmatchedQuery.size(), QStringLiteral("BackSpace")).join(QLatin1Char(' '))));
        break;
    }
    // The selection from before the search is back: the detail panel shows it again.
    QVERIFY(session.keyboardStaysWithUs([&] { return session.mainPanel() && session.detailPanel(); },
                                        QStringLiteral("the selection back in the detail panel")));
    QVERIFY(session.signalApp(SIGTERM, UserFlowSession::windowTimeoutMs).ended);
}

// A text to fix arriving while the window manager is busy for seconds (a loaded desktop): the
// panels wait for the keyboard they asked for, and have it once the manager gets to it.
void tst_PanelUserFlow::busyWindowManagerStillBringsThePanels()
{
    const auto manager = pid_t(qEnvironmentVariableIntValue("QUORVEL_USERFLOW_WM_PID"));
    QVERIFY2(manager > 0, "the tier names its window manager's process");
    UserFlowSession session;
    QVERIFY(session.startReturningUser());
    QVERIFY(session.activateOtherProgram());
    QVERIFY(session.waitFor([&] { return !session.mainPanel(); }, QStringLiteral("the launch's panel hidden")));

    ::kill(manager, SIGSTOP);
    auto resume = qScopeGuard([manager] { ::kill(manager, SIGCONT); });
    QCOMPARE(session.runLaterStart({ QStringLiteral("--fix-text"), QStringLiteral("-") }, "Text to fix.\n"), 0);
    QTest::qWait(busyManagerMs);
    resume.dismiss();
    ::kill(manager, SIGCONT);

    // The detail panel comes only with the text.
    QVERIFY(session.keyboardSettlesIn([&] { return session.mainPanel() ? session.detailPanel() : std::nullopt; },
                                      QStringLiteral("both panels with the text")));
}

QTEST_GUILESS_MAIN(tst_PanelUserFlow)
#include "tst_PanelUserFlow.moc"
