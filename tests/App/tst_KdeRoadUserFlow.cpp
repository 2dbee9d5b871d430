#include "AccessibleText.h"
#include "ClockWait.h"
#include "KwinFakeInput.h"
#include "KwinWindows.h"
#include "WaylandUserSession.h"
#include "WlClipboard.h"
#include "Platform/portal/PortalKeyEvents.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QStandardPaths>
#include <QTest>

namespace {

constexpr int patience = WaylandUserSession::patience;
const QString& editorText = WaylandUserSession::editorText;

// What the permission sheet says where nothing may type into other programs.
const QString noKeysText = QStringLiteral(
    "This desktop does not let programs type into other programs' windows, so Quorvel cannot paste into other apps here, "
    "and takes the selected text only from apps that show it to accessibility tools.");

// A Plasma without KDE's desktop portal: the portal's folder lists no KDE backend.
bool sessionHasKdePortal()
{
    return QDir(qEnvironmentVariable("XDG_DESKTOP_PORTAL_DIR")).exists(QStringLiteral("kde.portal"));
}

// A command shortcut the user adds in System Settings, Shortcuts, as Plasma keeps one: a hidden
// desktop entry in the session's applications folder whose launch action kglobalaccel (inside
// KWin) binds to `key` and runs on its press.
bool bindCommandShortcut(const QString& command, QKeyCombination key)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QString name = QStringLiteral("net.local.quorvel-hotkey.desktop");
    QFile entry(folder + QLatin1Char('/') + name);
    const QByteArray text = "[Desktop Entry]\nType=Application\nName=" + command.toUtf8() + "\nExec=" + command.toUtf8()
        + "\nNoDisplay=true\nStartupNotify=false\n";
    if (!QDir().mkpath(folder) || !entry.open(QIODevice::WriteOnly) || entry.write(text) != text.size())
        return false;
    entry.close();
    QDBusInterface accel(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"));
    const QStringList action { name, QStringLiteral("_launch"), command, command };
    if (accel.call(QStringLiteral("doRegister"), action).type() == QDBusMessage::ErrorMessage)
        return false;
    // kglobalaccel's flags: the action is present, and the key is the one given.
    constexpr uint setPresent = 2;
    constexpr uint noAutoloading = 4;
    const QList<int> keys { key.toCombined() };
    const QDBusReply<QList<int>> bound = accel.call(QStringLiteral("setShortcut"), action, QVariant::fromValue(keys), setPresent | noAutoloading);
    return bound.isValid() && bound.value() == keys;
}

} // namespace

// The real quorvel binary in a KDE Plasma session (a headless KWin with KDE's desktop portal,
// scripts/with-kwin) beside mousepad, driven through KWin's fake keyboard as a user at the keys
// would: the history of another program's copies, the hot key bound through the portal and its
// capture, the paste back into the editor through the portal's keyboard, and the panels as
// layers of the desktop. Run without the portal (with-kwin --no-portal), the hot key is a command
// shortcut of KDE's own settings and the paste back is refused with the reason.
class tst_KdeRoadUserFlow : public QObject {
    Q_OBJECT

    WaylandUserSession m_session;
    std::unique_ptr<KwinFakeInput> m_input;
    bool m_portal = true;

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

    QString describeDesktop() const
    {
        return KwinWindows::describe() + QStringLiteral("\n(the editor is pid %1, the app pid %2)\nThe app's focused field: \"%3\"")
            .arg(m_session.editorPid())
            .arg(m_session.appPid())
            .arg(AccessibleText::focusedText(m_session.appPid(), AccessibleText::Lines::many).value_or(QStringLiteral("(none)")));
    }

    bool waitFor(const std::function<bool()>& condition, const char* what)
    {
        return m_session.waitFor(condition, QString::fromLatin1(what), [this] { return describeDesktop(); });
    }

private Q_SLOTS:
    void cleanup() { m_session.reportIfFailed([this] { return describeDesktop(); }); }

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
        m_portal = sessionHasKdePortal();
        // Without the portal the user binds the hot key as the README has them do on such a desktop.
        if (!m_portal)
            QVERIFY(bindCommandShortcut(QStringLiteral("\"%1\" --hotkey").arg(QStringLiteral(QUORVEL_BINARY)),
                                        Qt::CTRL | Qt::SHIFT | Qt::Key_V));
        QVERIFY(m_session.startEditor());
        QVERIFY(waitFor([this] { return editorHasTheKeyboard(); }, "the editor has the keyboard"));

        QVERIFY(m_session.startApp());
        if (m_portal) {
            QVERIFY2(QTest::qWaitFor([this] { return m_session.appLog().contains("The desktop portal lets Quorvel send keys"); }, patience),
                     m_session.appLog().constData());
        } else {
            // Nothing may type into other programs: a sheet on the launch's panel says so, and no
            // note of a hot key the desktop did not give opens. The user puts the sheet away.
            QVERIFY(waitFor([this] { return m_session.appShows(noKeysText) && windowsOf(m_session.appPid()).size() == 2; },
                            "the launch's panel and the sheet saying why nothing can type"));
            QVERIFY(m_input->press(QStringLiteral("Escape")));
        }
        // The launch shows the main panel, a layer that takes the keyboard; Escape puts it away.
        QVERIFY(waitFor([this] { return windowsOf(m_session.appPid()).size() == 1 && windowsOf(m_session.appPid()).constFirst().active; },
                        "the launch's panel alone has the keyboard"));
        QCOMPARE(windowsOf(m_session.appPid()).constFirst().layer, KwinWindows::aboveLayer);
        QVERIFY(m_input->press(QStringLiteral("Escape")));
        QVERIFY(waitFor([this] { return windowsOf(m_session.appPid()).isEmpty() && editorHasTheKeyboard(); }, "the panels hide and the editor has the keyboard"));
        // KWin names no window's program: the copy's source is the element accessibility says has
        // the focus. The editor tells that before it answers here, so the app has it on its way
        // when the copy comes, and waits for it.
        QVERIFY(waitFor([this] { return AccessibleText::focusedText(m_session.editorPid(), AccessibleText::Lines::many).has_value(); },
                        "the editor's text has the accessibility focus"));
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

    // The first press of the hot key since the start (the portal's binding, else the user's command
    // shortcut), with the user still holding its modifiers while the capture runs: the panels show
    // the editor's selection, stand as layers with the detail panel docked, and the clipboard is as
    // it was.
    void hotkeyCapturesTheSelection()
    {
        QVERIFY(AccessibleText::select(m_session.editorPid(), 0, 5));
        CLOCK_WAIT_COMPARE(WlClipboard::read(QStringLiteral("text/plain;charset=utf-8"), WlClipboard::Selection::primary),
                                  QByteArray("alpha"), patience);
        QVERIFY(m_input->hold(QStringLiteral("ctrl+shift")));
        QVERIFY(m_input->press(QStringLiteral("v")));
        QVERIFY(waitFor([this] { return m_session.appShows(QStringLiteral("alpha")); }, "the panels show the grabbed text"));
        QVERIFY(m_input->release(QStringLiteral("ctrl+shift")));
        QVERIFY(waitFor([this] { return panelsStandAsLayers(); }, "the panels stand as layers, the detail panel docked"));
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
    // the editor, and the portal's Ctrl+V replaces the selection there. Without the portal nothing
    // can type there: the sheet says why, the editor and the clipboard keep what they held, and
    // Escape puts the sheet and then the panels away, the keyboard back with the editor.
    void pasteBack()
    {
        QVERIFY(m_input->press(QStringLiteral("ctrl+1 ctrl+1")));
        if (m_portal) {
            CLOCK_WAIT_COMPARE(AccessibleText::text(m_session.editorPid()), std::optional<QString>("from the command line beta"), patience);
        } else {
            QVERIFY(waitFor([this] { return m_session.appShows(noKeysText); }, "the sheet says why nothing can type"));
            QCOMPARE(AccessibleText::text(m_session.editorPid()), std::optional<QString>(editorText));
            QCOMPARE(WlClipboard::read(QStringLiteral("text/plain;charset=utf-8")), QByteArray("from the command line"));
            QVERIFY(m_input->press(QStringLiteral("Escape")));
            QVERIFY(waitFor([this] { return !m_session.appShows(noKeysText) && panelsStandAsLayers(); }, "the sheet is gone, the panels stay"));
            QVERIFY(m_input->press(QStringLiteral("Escape")));
        }
        QVERIFY(waitFor([this] { return windowsOf(m_session.appPid()).isEmpty() && editorHasTheKeyboard(); }, "the panels hide and the editor has the keyboard"));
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
