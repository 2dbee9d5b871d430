#include "AccessibleText.h"
#include "GnomeShell.h"
#include "MutterKeyboard.h"
#include "WaylandUserSession.h"

#include <QProcess>
#include <QTest>
#include <linux/input-event-codes.h>

namespace {

// The editor's desktop entry.
const QString editorId = QStringLiteral("org.xfce.mousepad");
// The user's custom shortcut in Settings, Keyboard: Ctrl+Shift+V running the hot key.
const QString shortcutPath = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/quorvel/");
constexpr quint32 shiftMask = 1;
constexpr quint32 controlMask = 4;
const QString permissionSheet = QStringLiteral("Accessibility Access Required");
const QString remoteDesktopQuestion = QStringLiteral("Remote desktop");
const QString remoteInteraction = QStringLiteral("Allow remote interaction");

bool gsettings(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool setShortcut(const QString& key, const QString& value)
{
    return gsettings({ QStringLiteral("set"), QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:") + shortcutPath,
                       key, value });
}

} // namespace

// The real quorvel binary in a GNOME session (a headless GNOME Shell with GNOME's desktop portal,
// scripts/with-gnome) beside mousepad, driven by keyboard alone through Mutter's remote-desktop
// keyboard, the hot key a custom shortcut of GNOME's settings as a user sets it up: the permission
// sheet at launch and GNOME's own question answered, the first press after start-up grabbing the
// editor's selection, the instruction typed next landing in the prompt, Escape giving the keyboard
// back to the editor, the paste back through the portal's keyboard, and the copies GNOME lets a
// program without data control see: those made while a panel has the keyboard, and the one made
// before a panel gains it.
class tst_GnomeRoadUserFlow : public QObject {
    Q_OBJECT

    WaylandUserSession m_session;
    std::unique_ptr<MutterKeyboard> m_keyboard;

    QList<GnomeShell::Window> windowsOf(qint64 processIdentifier) const
    {
        return GnomeShell::of(GnomeShell::windows().value_or(QList<GnomeShell::Window>()), processIdentifier);
    }

    bool hasTheKeyboard(qint64 processIdentifier) const
    {
        const auto windows = windowsOf(processIdentifier);
        return std::any_of(windows.cbegin(), windows.cend(), [](const auto& window) { return window.focused; });
    }

    // A window of the app titled `title` has the keyboard.
    bool windowHasTheKeyboard(const QString& title) const
    {
        const auto windows = windowsOf(m_session.appPid());
        return std::any_of(windows.cbegin(), windows.cend(), [&title](const auto& window) { return window.focused && window.title == title; });
    }

    QString describeDesktop() const
    {
        const auto field = [this](AccessibleText::Lines lines) {
            return AccessibleText::focusedText(m_session.appPid(), lines).value_or(QStringLiteral("(none)"));
        };
        return GnomeShell::describe()
            + QStringLiteral("\nThe editor is pid %1, holding \"%2\"; the app pid %3, its focused field: one line \"%4\", many lines \"%5\"")
                  .arg(m_session.editorPid())
                  .arg(AccessibleText::text(m_session.editorPid()).value_or(QStringLiteral("(none)")))
                  .arg(m_session.appPid())
                  .arg(field(AccessibleText::Lines::one), field(AccessibleText::Lines::many));
    }

    bool waitFor(const std::function<bool()>& condition, const char* what)
    {
        return m_session.waitFor(condition, QString::fromLatin1(what), [this] { return describeDesktop(); });
    }

    // The user's shortcut, its modifiers held while the capture runs, over the editor's "alpha".
    // GNOME names no window's program: the capture's is the one accessibility last said has the
    // focus. A user presses long after that word; the test, at once, waits for it.
    bool pressTheHotkeyOverTheSelection()
    {
        if (!waitFor([this] { return AccessibleText::focusedText(m_session.editorPid(), AccessibleText::Lines::many).has_value(); },
                     "accessibility says the editor has the focus"))
            return false;
        if (!AccessibleText::select(m_session.editorPid(), 0, 5) || !m_keyboard->hold(QStringLiteral("ctrl+shift"))
            || !m_keyboard->press(QStringLiteral("v")) || !m_keyboard->release(QStringLiteral("ctrl+shift")))
            return false;
        return waitFor([this] { return m_session.appShows(QStringLiteral("alpha")) && hasTheKeyboard(m_session.appPid()); },
                       "the panels show the grabbed text and have the keyboard");
    }

    // GNOME's "Remote desktop" question, answered by keys once its window has the keyboard and the
    // switch's row has the focus: Space switches the remote interaction on, Alt+S shares.
    bool answerGnomesQuestion()
    {
        qint64 portal = 0;
        const auto questionHasTheKeyboard = [&portal] {
            const auto windows = GnomeShell::windows().value_or(QList<GnomeShell::Window>());
            const auto question = std::find_if(windows.cbegin(), windows.cend(), [](const auto& window) { return window.title == remoteDesktopQuestion; });
            portal = question == windows.cend() ? 0 : question->processIdentifier;
            return portal != 0 && question->focused && AccessibleText::has(portal, remoteInteraction, AccessibleText::State::focused);
        };
        if (!waitFor(questionHasTheKeyboard, "GNOME's question has the keyboard") || !m_keyboard->press(QStringLiteral("space")))
            return false;
        if (!waitFor([&portal] { return AccessibleText::has(portal, remoteInteraction, AccessibleText::State::checked); },
                     "the remote interaction is switched on"))
            return false;
        return m_keyboard->press(QStringLiteral("alt+s"));
    }

    // What the user's shortcut runs: the same user's quorvel, in the folders of the session.
    QString hotkeyCommand() const
    {
        const QProcessEnvironment environment = m_session.appEnvironment();
        QStringList command { QStringLiteral("env") };
        for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "ASAN_OPTIONS" })
            command << QString::fromLatin1(name) + QLatin1Char('=') + environment.value(QString::fromLatin1(name));
        return (command << QStringLiteral(QUORVEL_BINARY) << QStringLiteral("--hotkey")).join(QLatin1Char(' '));
    }

private Q_SLOTS:
    void cleanup() { m_session.reportIfFailed([this] { return describeDesktop(); }); }

    void initTestCase()
    {
        if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") != QLatin1String("GNOME") || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("needs a GNOME session (scripts/with-gnome)");
        m_keyboard = std::make_unique<MutterKeyboard>();
        QVERIFY2(m_keyboard->isReady(), "Mutter offers no remote-desktop keyboard");
        QVERIFY(m_session.prepare(WaylandUserSession::returningUser()));
        // GNOME starts in the overview.
        if (GnomeShell::overviewShows())
            QVERIFY(m_keyboard->press(QStringLiteral("Escape")));
        QVERIFY(waitFor([] { return !GnomeShell::overviewShows(); }, "the overview is left"));
        // The user's shortcut for the hot key, as the README has them set it up.
        QVERIFY(setShortcut(QStringLiteral("name"), QStringLiteral("Quorvel")));
        QVERIFY(setShortcut(QStringLiteral("command"), hotkeyCommand()));
        QVERIFY(setShortcut(QStringLiteral("binding"), QStringLiteral("<Control><Shift>v")));
        QVERIFY(gsettings({ QStringLiteral("set"), QStringLiteral("org.gnome.settings-daemon.plugins.media-keys"),
                            QStringLiteral("custom-keybindings"), QStringLiteral("['%1']").arg(shortcutPath) }));
        QVERIFY(waitFor([] { return GnomeShell::binds(KEY_V, controlMask | shiftMask); }, "GNOME grabs the shortcut"));

        QVERIFY(m_session.startEditor());
        QVERIFY(waitFor([this] { return hasTheKeyboard(m_session.editorPid()); }, "the editor has the keyboard"));
        QVERIFY(m_session.startApp());
        // The launch shows the main panel, a normal window, and in front of it, with the keyboard, the
        // sheet that asks for the desktop's keyboard. The user chooses "Ask the Desktop" (Return)
        // and answers GNOME's question; the panel has made way for it, and the editor has the
        // keyboard again.
        QVERIFY(waitFor([this] { return m_session.appShows(QStringLiteral("Your clipboard history is empty")) && windowHasTheKeyboard(permissionSheet); },
                        "the launch's sheet has the keyboard"));
        QVERIFY(m_keyboard->press(QStringLiteral("Return")));
        QVERIFY(answerGnomesQuestion());
        QVERIFY(waitFor([this] { return m_session.appLog().contains("The desktop portal lets Quorvel send keys"); }, "GNOME lets the app type"));
        QVERIFY(waitFor([this] { return windowsOf(m_session.appPid()).isEmpty() && hasTheKeyboard(m_session.editorPid()); },
                        "the editor has the keyboard back"));
    }

    // The editor's own Ctrl+C while the panels are hidden, then the first press of the hot key after
    // start-up, with the user still holding its modifiers while the capture runs: the panels show
    // the editor's selection and take the keyboard, and the clipboard they see then, and keep, is
    // still the editor's copy (a copy key would have put the selection there).
    void firstPressGrabsTheSelection()
    {
        QVERIFY(m_keyboard->press(QStringLiteral("ctrl+a ctrl+c")));
        QVERIFY(pressTheHotkeyOverTheSelection());
        QVERIFY(waitFor([this] { return m_session.savedEntriesHolding(WaylandUserSession::editorText) == 1; }, "the editor's copy is saved"));
        QCOMPARE(m_session.savedEntriesHolding(QStringLiteral("alpha")), 0);
    }

    // The keyboard comes to the prompt with no click, and what the user types lands there.
    void instructionLandsInThePrompt()
    {
        QVERIFY(waitFor([this] { return AccessibleText::focusedText(m_session.appPid(), AccessibleText::Lines::many) == ""; },
                        "the prompt has the keyboard"));
        QVERIFY(m_keyboard->press(QStringLiteral("s h o r t e r")));
        QVERIFY(waitFor([this] { return AccessibleText::focusedText(m_session.appPid(), AccessibleText::Lines::many) == "shorter"; },
                        "the prompt holds the instruction"));
        QCOMPARE(AccessibleText::text(m_session.editorPid()), std::optional<QString>(WaylandUserSession::editorText));
    }

    // A copy piped into wl-copy at a terminal while the panels have the keyboard is kept at once.
    void copyWhileThePanelsHaveTheKeyboard()
    {
        m_session.copyFromCommandLine("from the command line");
        QVERIFY(waitFor([this] { return m_session.savedEntriesHolding(QStringLiteral("from the command line")) == 1; },
                        "the command line's copy is saved"));
    }

    // Escape puts the panels away and the keyboard goes back to the editor, whose text is as it was.
    void escapeGivesTheKeyboardBack()
    {
        QVERIFY(waitFor([this] { return hasTheKeyboard(m_session.appPid()); }, "the panels have the keyboard again"));
        QVERIFY(m_keyboard->press(QStringLiteral("Escape")));
        QVERIFY(waitFor([this] { return windowsOf(m_session.appPid()).isEmpty() && hasTheKeyboard(m_session.editorPid()); },
                        "the panels hide and the editor has the keyboard"));
        QCOMPARE(AccessibleText::text(m_session.editorPid()), std::optional<QString>(WaylandUserSession::editorText));
    }

    // The hot key again, then Ctrl+1 twice pastes the newest history entry: the panels hide, the
    // keyboard goes back to the editor, and the portal's Ctrl+V replaces the selection there.
    void pasteLandsInTheEditor()
    {
        QVERIFY(pressTheHotkeyOverTheSelection());
        QVERIFY(m_keyboard->press(QStringLiteral("ctrl+1 ctrl+1")));
        QVERIFY(waitFor([this] { return AccessibleText::text(m_session.editorPid()) == "from the command line beta"; }, "the paste lands in the editor"));
        QVERIFY(waitFor([this] { return windowsOf(m_session.appPid()).isEmpty() && hasTheKeyboard(m_session.editorPid()); },
                        "the panels hide and the editor has the keyboard"));
    }

    // Ended as the session ends it; the store it leaves holds both copies with the program the
    // accessibility bus last said has the focus as their source: the editor (our own windows do not count).
    void historyKeptBothCopiesWithTheirSource()
    {
        m_session.verifyEnding({ { WaylandUserSession::editorText, editorId }, { QStringLiteral("from the command line"), editorId } });
    }
};

QTEST_GUILESS_MAIN(tst_GnomeRoadUserFlow)
#include "tst_GnomeRoadUserFlow.moc"
