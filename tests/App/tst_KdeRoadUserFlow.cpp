#include "Platform/PortalKeyEvents.h"
#include "AccessibleText.h"
#include "ClockWait.h"
#include "KwinFakeInput.h"
#include "KwinWindows.h"
#include "WaylandUserSession.h"
#include "WlClipboard.h"

#include <QTest>

namespace {

constexpr int patience = WaylandUserSession::patience;
const QString& editorText = WaylandUserSession::editorText;

} // namespace

// The real quorvel binary in a KDE Plasma session (a headless KWin with KDE's desktop portal,
// scripts/with-kwin) beside mousepad, driven through KWin's fake keyboard as a user at the keys
// would: the history of another program's copies, the hot key bound through the portal and its
// capture, the paste back into the editor through the portal's keyboard, and the panels as
// layers of the desktop.
class tst_KdeRoadUserFlow : public QObject {
    Q_OBJECT

    WaylandUserSession m_session;
    std::unique_ptr<KwinFakeInput> m_input;

    QList<KwinWindows::Window> windowsOf(qint64 processIdentifier) const
    {
        return KwinWindows::of(KwinWindows::list().value_or(QList<KwinWindows::Window>()), processIdentifier);
    }

    bool editorHasTheKeyboard() const
    {
        const auto editor = windowsOf(m_session.editorPid());
        return editor.size() == 1 && editor.constFirst().active;
    }

    // The main panel and the detail panel docked beside it, both layers above the editor.
    bool panelsStandAsLayers() const
    {
        QList<KwinWindows::Window> panels = windowsOf(m_session.appPid());
        if (panels.size() != 2)
            return false;
        std::sort(panels.begin(), panels.end(), [](const auto& a, const auto& b) { return a.geometry.left() < b.geometry.left(); });
        const QRect main = panels.at(0).geometry;
        const QRect detail = panels.at(1).geometry;
        return panels.at(0).layer == KwinWindows::aboveLayer && panels.at(1).layer == KwinWindows::aboveLayer
            && detail.left() > main.right() && detail.top() == main.top();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") != QLatin1String("KDE") || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("needs a KDE session (scripts/with-kwin)");
        m_input = std::make_unique<KwinFakeInput>();
        QVERIFY2(m_input->isReady(), "KWin offers no fake input (KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)");
        // Someone who has used Quorvel before and let it type through the desktop.
        QJsonObject settings = WaylandUserSession::returningUser();
        settings.insert(QString::fromLatin1(PortalKeyEvents::allowedKey), true);
        QVERIFY(m_session.prepare(settings));
        QVERIFY(m_session.startEditor());
        CLOCK_WAIT_VERIFY(editorHasTheKeyboard(), patience);

        QVERIFY(m_session.startApp());
        QVERIFY2(QTest::qWaitFor([this] { return m_session.appLog().contains("The desktop portal lets Quorvel send keys"); }, patience),
                 m_session.appLog().constData());
        // The launch shows the main panel, a layer that takes the keyboard; Escape puts it away.
        CLOCK_WAIT_VERIFY(windowsOf(m_session.appPid()).size() == 1 && windowsOf(m_session.appPid()).constFirst().active, patience);
        QCOMPARE(windowsOf(m_session.appPid()).constFirst().layer, KwinWindows::aboveLayer);
        QVERIFY(m_input->press(QStringLiteral("Escape")));
        CLOCK_WAIT_VERIFY(windowsOf(m_session.appPid()).isEmpty() && editorHasTheKeyboard(), patience);
        // KWin names no window's program: the copy's source is the element accessibility last said
        // has the focus. A user copies long after that word; the test, at once, waits for it.
        CLOCK_WAIT_VERIFY(AccessibleText::focusedText(m_session.editorPid(), AccessibleText::Lines::many).has_value(), patience);
    }

    // The editor's copy (its own Ctrl+C) and a copy piped into wl-copy at a terminal, which has
    // no window and leaves the text's type to the desktop's lookup, both reach the clipboard and
    // the history.
    void otherProgramsCopy()
    {
        QVERIFY(m_input->press(QStringLiteral("ctrl+a ctrl+c")));
        CLOCK_WAIT_COMPARE(WlClipboard::read(QStringLiteral("text/plain;charset=utf-8")), editorText.toUtf8(), patience);
        CLOCK_WAIT_COMPARE(m_session.savedEntriesHolding(editorText), 1, patience);
        m_session.copyFromCommandLine("from the command line");
        const auto pastesAsText = [] { return WlClipboard::read(QStringLiteral("text/plain;charset=utf-8")) == "from the command line"; };
        QVERIFY2(QTest::qWaitFor(pastesAsText, patience),
                 qPrintable(QStringLiteral("the clipboard offers only: ") + WlClipboard::types().join(QStringLiteral(", "))));
        CLOCK_WAIT_COMPARE(m_session.savedEntriesHolding(QStringLiteral("from the command line")), 1, patience);
    }

    // The hot key the portal bound, pressed with the user still holding its modifiers while the
    // capture runs: the panels show the editor's selection, stand as layers with the detail
    // panel docked, and the clipboard is as it was.
    void hotkeyCapturesTheSelection()
    {
        QVERIFY(AccessibleText::select(m_session.editorPid(), 0, 5));
        CLOCK_WAIT_COMPARE(WlClipboard::read(QStringLiteral("text/plain;charset=utf-8"), WlClipboard::Selection::primary),
                                  QByteArray("alpha"), patience);
        QVERIFY(m_input->hold(QStringLiteral("ctrl+shift")));
        QVERIFY(m_input->press(QStringLiteral("v")));
        CLOCK_WAIT_VERIFY(AccessibleText::shows(m_session.appPid(), QStringLiteral("alpha")), patience);
        QVERIFY(m_input->release(QStringLiteral("ctrl+shift")));
        CLOCK_WAIT_VERIFY(panelsStandAsLayers(), patience);
        QCOMPARE(WlClipboard::read(QStringLiteral("text/plain;charset=utf-8")), QByteArray("from the command line"));
        QCOMPARE(AccessibleText::text(m_session.editorPid()), std::optional<QString>(editorText));
    }

    // The keyboard comes to the prompt with no click (a moment after the history panel had it), and
    // what the user types lands there.
    void instructionLandsInThePrompt()
    {
        CLOCK_WAIT_COMPARE(AccessibleText::focusedText(m_session.appPid(), AccessibleText::Lines::many), std::optional<QString>(""), patience);
        QVERIFY(m_input->press(QStringLiteral("s h o r t e r")));
        CLOCK_WAIT_COMPARE(AccessibleText::focusedText(m_session.appPid(), AccessibleText::Lines::many), std::optional<QString>("shorter"), patience);
        QCOMPARE(AccessibleText::text(m_session.editorPid()), std::optional<QString>(editorText));
    }

    // Ctrl+1 twice pastes the newest history entry: the panels hide, the keyboard goes back to
    // the editor, and the portal's Ctrl+V replaces the selection there.
    void pasteLandsInTheEditor()
    {
        QVERIFY(m_input->press(QStringLiteral("ctrl+1 ctrl+1")));
        CLOCK_WAIT_COMPARE(AccessibleText::text(m_session.editorPid()), std::optional<QString>("from the command line beta"), patience);
        CLOCK_WAIT_VERIFY(windowsOf(m_session.appPid()).isEmpty() && editorHasTheKeyboard(), patience);
    }

    // Ended as the session ends it; the store it leaves holds both copies, the editor's with the
    // editor as its source.
    void historyKeptBothCopies()
    {
        const auto ending = m_session.terminateApp();
        QCOMPARE(ending.status, QProcess::NormalExit);
        QCOMPARE(ending.exitCode, 0);
        const auto sources = m_session.savedSources();
        QCOMPARE(sources.keys(), QStringList({ editorText, QStringLiteral("from the command line") }));
        QCOMPARE(sources.value(editorText).value_or(QStringLiteral("(no source)")), QStringLiteral("org.xfce.mousepad"));
    }
};

QTEST_GUILESS_MAIN(tst_KdeRoadUserFlow)
#include "tst_KdeRoadUserFlow.moc"
