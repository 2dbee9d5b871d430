#include "AccessibleText.h"
#include "Model/APIKeyStore.h"
#include "Platform/BuildBundleInfo.h"
#include "SwayMsg.h"
#include "TestHttpServer.h"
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
// The user's own key to an OpenAI-compatible server (the test's), and what the model answers.
const QByteArray apiKey = "sk-sway-road";
const QString answer = QStringLiteral("ALPHA");

// secret-tool on the item the app looks the key up by; its output, or nothing when it failed.
std::optional<QByteArray> secretTool(const QStringList& command, const QByteArray& input = {})
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), command + QStringList { QStringLiteral("user"), apiKeyAccount(AppSettings::CustomProvider::openAI),
                                                                    QStringLiteral("server"), QString::fromLatin1(BuildBundleInfo::desktopFileId) });
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

// The key put into the desktop's keyring as the user would at a terminal; never over a key that
// is there already (a real one, outside the throw-away keyring of scripts/with-keyring).
bool storeApiKey()
{
    return !secretTool({ QStringLiteral("lookup") })
        && secretTool({ QStringLiteral("store"), QStringLiteral("--label=Quorvel"), QStringLiteral("type"), QStringLiteral("plaintext") }, apiKey);
}

QByteArray chatAnswer(const QString& content)
{
    return QStringLiteral(R"({"id":"c1","choices":[{"index":0,"message":{"role":"assistant","content":"%1"},"finish_reason":"stop"}]})")
        .arg(content)
        .toUtf8();
}

} // namespace

// The real quorvel binary in a wlroots desktop (a headless sway, scripts/with-sway) beside mousepad,
// driven by keyboard alone through a virtual keyboard of sway's seat, the hot key a binding of
// sway's own as a user sets it up, the model a local OpenAI-compatible server with the user's key in
// the desktop's keyring (scripts/with-keyring): the history of another program's copies with their
// source, the first press after start-up grabbing the editor's selection, the instruction typed at
// once landing in the prompt, Return sending it, Return pasting the answer over the selection, the
// editor saving it, and Escape giving the keyboard back to the editor.
class tst_SwayRoadUserFlow : public QObject {
    Q_OBJECT

    WaylandUserSession m_session;
    TestHttpServer m_server;
    std::unique_ptr<VirtualKeyboard> m_keyboard;
    QProcess* m_bindings = nullptr;
    QList<QProcess*> m_doors;

    bool focusIn(const QString& window) const { return SwayMsg::focusedAppId() == window; }
    // A layer of the desktop holds the keyboard: no window of sway's tree has it.
    bool focusInLayer() const { return focusIn(QString()); }

    QString describeDesktop() const
    {
        const auto field = [this](AccessibleText::Lines lines) {
            return AccessibleText::focusedText(m_session.appPid(), lines).value_or(QStringLiteral("(none)"));
        };
        return SwayMsg::describe() + QStringLiteral("\nThe app's focused field: one line \"%1\", many lines \"%2\"")
            .arg(field(AccessibleText::Lines::one), field(AccessibleText::Lines::many));
    }

    bool waitFor(const std::function<bool()>& condition, const char* what)
    {
        return m_session.waitFor(condition, QString::fromLatin1(what), [this] { return describeDesktop(); });
    }

    void runDoor()
    {
        auto* door = new QProcess(this);
        door->setProcessEnvironment(m_session.appEnvironment());
        door->start(QStringLiteral(QUORVEL_BINARY), { QStringLiteral("--hotkey") });
        m_doors << door;
    }

private Q_SLOTS:
    void cleanup() { m_session.reportIfFailed([this] { return describeDesktop(); }); }

    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("SWAYSOCK") || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("needs a headless sway (scripts/with-sway)");
        m_keyboard = std::make_unique<VirtualKeyboard>();
        QVERIFY2(m_keyboard->isReady(), "sway offers no virtual keyboard");
        QVERIFY2(storeApiKey(), "no empty keyring took the key (scripts/with-keyring)");
        m_server.setHandler([](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
            if (request.path != QLatin1String("/v1/chat/completions"))
                return std::nullopt;
            return TestHttpServer::Reply::json(200, chatAnswer(answer));
        });
        QJsonObject settings = WaylandUserSession::returningUser();
        // The user chose their own key to an OpenAI-compatible server and agreed, once, that their
        // text goes there.
        settings.insert(QStringLiteral("aiProvider"), QStringLiteral("custom_key"));
        settings.insert(QStringLiteral("customProvider"), QStringLiteral("openai"));
        settings.insert(QStringLiteral("openAICompatibleBaseURL"), m_server.url().toString() + QStringLiteral("/v1"));
        settings.insert(QStringLiteral("openAIModel"), QStringLiteral("gpt-sway-road"));
        settings.insert(QStringLiteral("cloudSubmissionDisclosureDisabled"), true);
        QVERIFY(m_session.prepare(settings));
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

    // Return sends the instruction with the selection and the user's key; the answer shows.
    void returnSubmits()
    {
        QVERIFY(m_keyboard->press(QStringLiteral("Return")));
        QVERIFY(waitFor([this] { return m_session.appShows(answer); }, "the answer shows"));
        QCOMPARE(m_server.requestCount(), 1);
        const TestHttpServer::Request request = m_server.requests().constFirst();
        QCOMPARE(request.path, QStringLiteral("/v1/chat/completions"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer " + apiKey));
        QVERIFY2(request.body.contains("shorter") && request.body.contains("alpha"), request.body.constData());
    }

    // Return again pastes the answer over the selection in the editor, which has the keyboard
    // back; the user saves and the file holds it.
    void returnPastesAndTheEditorSavesIt()
    {
        const QString pasted = answer + WaylandUserSession::editorText.mid(5);
        QVERIFY(m_keyboard->press(QStringLiteral("Return")));
        QVERIFY(waitFor([&] { return AccessibleText::text(m_session.editorPid()) == pasted; }, "the answer replaced the selection"));
        QVERIFY(waitFor([this] { return focusIn(editorAppId) && !m_session.appShows(answer); },
                        "the panels hide and the editor has the keyboard"));
        QVERIFY(m_keyboard->press(QStringLiteral("ctrl+s")));
        QVERIFY(waitFor([&] { return m_session.editorFile() == pasted.toUtf8(); }, "the editor saved the answer"));
        // The answer stays on the clipboard, as if the user had copied it.
        QCOMPARE(WlClipboard::read(QStringLiteral("text/plain;charset=utf-8")), answer.toUtf8());
    }

    // The hot key again, and Escape puts the panels away and the keyboard goes back to the editor.
    void escapeGivesTheKeyboardBack()
    {
        QVERIFY(m_keyboard->press(QStringLiteral("ctrl+shift+v")));
        QVERIFY(waitFor([this] { return focusInLayer() && m_session.appShows(QStringLiteral("from the command line")); },
                        "a panel has the keyboard"));
        QVERIFY(m_keyboard->press(QStringLiteral("Escape")));
        QVERIFY(waitFor([this] { return focusIn(editorAppId) && !m_session.appShows(QStringLiteral("from the command line")); },
                        "the panels hide and the editor has the keyboard"));
    }

    // Ended as the session ends it; the store it leaves holds both copies and the pasted answer,
    // each with the program in front when it reached the clipboard as its source.
    void historyKeptEveryCopyWithItsSource()
    {
        m_session.verifyEnding({ { answer, editorId }, { WaylandUserSession::editorText, editorId },
                                 { QStringLiteral("from the command line"), editorId } });
    }
};

QTEST_GUILESS_MAIN(tst_SwayRoadUserFlow)
#include "tst_SwayRoadUserFlow.moc"
