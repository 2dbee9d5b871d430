#include "AccessibleText.h"
#include "SwayMsg.h"
#include "VirtualKeyboard.h"
#include "WaylandUserSession.h"
#include "WlClipboard.h"

#include <QProcess>
#include <QTest>

namespace {

// The editor's window as sway names it, and its desktop entry.
const QString editorAppId = QStringLiteral("mousepad");
const QString editorId = QStringLiteral("org.xfce.mousepad");
// What sway runs for the hot key: the test runs `quorvel --hotkey` for it, as its own user.
const QString hotkeyBinding = QStringLiteral("nop quorvel --hotkey");

} // namespace

// The real quorvel binary in a wlroots desktop (a headless sway, scripts/with-sway) beside mousepad,
// driven by keyboard alone through a virtual keyboard of sway's seat, the hot key a binding of
// sway's own as a user sets it up: the history of another program's copies with their source, the
// first press after start-up grabbing the editor's selection, the instruction typed at once landing in
// the prompt, and Escape giving the keyboard back to the editor.
class tst_SwayRoadUserFlow : public QObject {
    Q_OBJECT

    WaylandUserSession m_session;
    std::unique_ptr<VirtualKeyboard> m_keyboard;
    QProcess* m_bindings = nullptr;
    QList<QProcess*> m_doors;

    bool focusIn(const QString& window) const { return SwayMsg::focusedAppId() == window; }
    // A layer of the desktop holds the keyboard: no window of sway's tree has it.
    bool focusInLayer() const { return focusIn(QString()); }

    bool waitFor(const std::function<bool()>& condition, const char* what)
    {
        return m_session.waitFor(condition, QString::fromLatin1(what), [this] {
            const auto field = [this](AccessibleText::Lines lines) {
                return AccessibleText::focusedText(m_session.appPid(), lines).value_or(QStringLiteral("(none)"));
            };
            return SwayMsg::describe() + QStringLiteral("\nThe app's focused field: one line \"%1\", many lines \"%2\"")
                .arg(field(AccessibleText::Lines::one), field(AccessibleText::Lines::many));
        });
    }

    void runDoor()
    {
        auto* door = new QProcess(this);
        door->setProcessEnvironment(m_session.appEnvironment());
        door->start(QStringLiteral(QUORVEL_BINARY), { QStringLiteral("--hotkey") });
        m_doors << door;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("SWAYSOCK") || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("needs a headless sway (scripts/with-sway)");
        m_keyboard = std::make_unique<VirtualKeyboard>();
        QVERIFY2(m_keyboard->isReady(), "sway offers no virtual keyboard");
        QVERIFY(m_session.prepare(WaylandUserSession::returningUser()));
        // The user's shortcut for the hot key, as the README has them set it up.
        QVERIFY(SwayMsg::command(QStringLiteral("bindsym ctrl+shift+v ") + hotkeyBinding));
        m_bindings = SwayMsg::watchBindings(this, [this](const QString& command) {
            if (command == hotkeyBinding)
                runDoor();
        });
        QVERIFY(m_session.startEditor());
        QVERIFY(waitFor([this] { return focusIn(editorAppId); }, "the editor has the keyboard"));
        QVERIFY(m_session.startApp());
        // The launch shows the main panel, a layer that takes the keyboard, and nothing else: a
        // portal that lists shortcuts but makes none here counts as no portal, so no note of ours
        // opens. The user puts the panel away with Escape.
        QVERIFY(waitFor([this] { return m_session.appShows(QStringLiteral("Your clipboard history is empty")) && focusInLayer(); },
                        "the launch's panel has the keyboard"));
        QVERIFY(m_keyboard->press(QStringLiteral("Escape")));
        QVERIFY(waitFor([this] { return focusIn(editorAppId); }, "Escape gives the editor the keyboard back"));
    }

    void cleanupTestCase()
    {
        for (QProcess* door : std::as_const(m_doors))
            door->waitForFinished();
        if (m_bindings) {
            m_bindings->kill();
            m_bindings->waitForFinished();
        }
    }

    // The editor's own Ctrl+C and a copy of a program without a window both reach the history
    // (checked in the store at the end).
    void otherProgramsCopy()
    {
        QVERIFY(m_keyboard->press(QStringLiteral("ctrl+a ctrl+c")));
        QVERIFY(waitFor([this] { return m_session.savedEntriesHolding(WaylandUserSession::editorText) == 1; }, "the editor's copy is saved"));
        m_session.copyFromCommandLine("from the command line");
        QVERIFY(waitFor([this] { return m_session.savedEntriesHolding(QStringLiteral("from the command line")) == 1; },
                        "the command line's copy is saved"));
    }

    // The first press of the hot key after start-up, with the user still holding its modifiers
    // while the capture runs, until the first panel has the keyboard.
    void firstPressGrabsTheSelection()
    {
        QVERIFY(AccessibleText::select(m_session.editorPid(), 0, 5));
        QVERIFY(waitFor([] { return WlClipboard::read(QStringLiteral("text/plain;charset=utf-8"), WlClipboard::Selection::primary) == "alpha"; },
                        "the editor offers its selection"));
        QVERIFY(m_keyboard->hold(QStringLiteral("ctrl+shift")));
        QVERIFY(m_keyboard->press(QStringLiteral("v")));
        QVERIFY(m_keyboard->release(QStringLiteral("ctrl+shift")));
        QVERIFY(waitFor([this] { return focusInLayer(); }, "a panel has the keyboard"));
    }

    // Typed at once, as soon as a panel has the keyboard (the history panel, while the prompt's is
    // still coming): the instruction lands whole in the prompt, with no click; the panels show the
    // editor's selection, the clipboard as it was.
    void instructionTypedAtOnceLandsInThePrompt()
    {
        QVERIFY(m_keyboard->press(QStringLiteral("s h o r t e r")));
        QVERIFY(waitFor([this] { return AccessibleText::focusedText(m_session.appPid(), AccessibleText::Lines::many) == "shorter"; },
                        "the prompt holds the instruction"));
        QVERIFY(m_session.appShows(QStringLiteral("alpha")));
        QVERIFY(!m_session.appShows(QStringLiteral("No matches")));
        QCOMPARE(AccessibleText::text(m_session.editorPid()), std::optional<QString>(WaylandUserSession::editorText));
        QCOMPARE(WlClipboard::read(QStringLiteral("text/plain;charset=utf-8")), QByteArray("from the command line"));
    }

    // Escape puts the panels away and the keyboard goes back to the editor.
    void escapeGivesTheKeyboardBack()
    {
        QVERIFY(m_keyboard->press(QStringLiteral("Escape")));
        QVERIFY(waitFor([this] { return focusIn(editorAppId) && !m_session.appShows(QStringLiteral("alpha")); },
                        "the panels hide and the editor has the keyboard"));
    }

    // Ended as the session ends it; the store it leaves holds both copies with the program in front
    // when each was made as their source.
    void historyKeptBothCopiesWithTheirSource()
    {
        m_session.verifyEnding({ { WaylandUserSession::editorText, editorId }, { QStringLiteral("from the command line"), editorId } });
    }
};

QTEST_GUILESS_MAIN(tst_SwayRoadUserFlow)
#include "tst_SwayRoadUserFlow.moc"
