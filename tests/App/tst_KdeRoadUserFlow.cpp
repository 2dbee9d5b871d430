#include "Model/AppModelStore.h"
#include "Model/ClipboardItemModelEntity.h"
#include "Platform/PortalKeyEvents.h"
#include "Store/ModelContext.h"
#include "Store/ModelStoreLoader.h"
#include "Store/SqliteDatabase.h"
#include "Store/SqliteError.h"
#include "AccessibleText.h"
#include "ClockWait.h"
#include "KwinFakeInput.h"
#include "KwinWindows.h"
#include "WlClipboard.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

// Windows take seconds to come up on a loaded machine with the sanitizer build.
constexpr int patience = 30000;
const QString editorText = QStringLiteral("alpha beta");

} // namespace

// The real quorvel binary in a KDE Plasma session (a headless KWin with KDE's desktop portal,
// scripts/with-kwin) beside mousepad, driven through KWin's fake keyboard as a user at the keys
// would: the history of another program's copies, the hot key bound through the portal and its
// capture, the paste back into the editor through the portal's keyboard, and the panels as
// layers of the desktop.
class tst_KdeRoadUserFlow : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QProcess m_app;
    QProcess m_editor;
    QList<QProcess*> m_owners;
    std::unique_ptr<KwinFakeInput> m_input;

    QString folder(const QString& name) const { return m_root.path() + QLatin1Char('/') + name; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), folder(QStringLiteral("state")));
        return environment;
    }

    QList<KwinWindows::Window> windowsOf(const QProcess& process) const
    {
        return KwinWindows::of(KwinWindows::list().value_or(QList<KwinWindows::Window>()), process.processId());
    }

    bool editorHasTheKeyboard() const
    {
        const auto editor = windowsOf(m_editor);
        return editor.size() == 1 && editor.constFirst().active;
    }

    // The main panel and the detail panel docked beside it, both layers above the editor.
    bool panelsStandAsLayers() const
    {
        QList<KwinWindows::Window> panels = windowsOf(m_app);
        if (panels.size() != 2)
            return false;
        std::sort(panels.begin(), panels.end(), [](const auto& a, const auto& b) { return a.geometry.left() < b.geometry.left(); });
        const QRect main = panels.at(0).geometry;
        const QRect detail = panels.at(1).geometry;
        return panels.at(0).layer == KwinWindows::aboveLayer && panels.at(1).layer == KwinWindows::aboveLayer
            && detail.left() > main.right() && detail.top() == main.top();
    }

    // How many entries of the running app's saved history hold `text`. Two copies made moments
    // apart are one change to a program that reads the clipboard when it gets to it, so a test
    // that wants both kept waits for the first to be saved.
    int savedEntriesHolding(const QString& text) const
    {
        try {
            const auto store = SqliteDatabase::openExistingFile(folder(QStringLiteral("data/Quorvel/")) + QLatin1String(ModelStoreLoader::storeName));
            store->setBusyTimeout(1000);
            SqliteStatement& count = store->statement(R"(SELECT count(*) FROM "ClipboardItemModel" WHERE "textContent" = ?)");
            count.bindText(0, text);
            return count.step() ? int(count.integer(0)) : 0;
        } catch (const SqliteError&) {
            return 0;
        }
    }

    QByteArray appLog()
    {
        return m_app.readAllStandardError();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") != QLatin1String("KDE") || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("needs a KDE session (scripts/with-kwin)");
        m_input = std::make_unique<KwinFakeInput>();
        QVERIFY2(m_input->isReady(), "KWin offers no fake input (KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)");
        for (const char* name : { "home", "config/Quorvel", "data", "cache", "state" })
            QVERIFY(QDir().mkpath(folder(QString::fromLatin1(name))));
        // Someone who has used Quorvel before and let it type through the desktop.
        QJsonObject settings { { "hotkeyOnboardingCompleted", true }, { "autoCheckForUpdates", 0 }, { "noTrayNoteShown", true } };
        settings.insert(QString::fromLatin1(PortalKeyEvents::allowedKey), true);
        QFile settingsFile(folder(QStringLiteral("config/Quorvel/settings.json")));
        QVERIFY(settingsFile.open(QIODevice::WriteOnly));
        settingsFile.write(QJsonDocument(settings).toJson());
        settingsFile.close();
        QFile text(folder(QStringLiteral("road.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(editorText.toUtf8());
        text.close();

        QProcessEnvironment editorEnvironment = environment();
        editorEnvironment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        m_editor.setProcessEnvironment(editorEnvironment);
        m_editor.start(QStringLiteral("mousepad"), { text.fileName() });
        QVERIFY(m_editor.waitForStarted());
        CLOCK_WAIT_COMPARE(AccessibleText::text(m_editor.processId()), std::optional<QString>(editorText), patience);
        CLOCK_WAIT_VERIFY(editorHasTheKeyboard(), patience);

        QProcessEnvironment appEnvironment = environment();
        // Its panels read back over the accessibility bus, as a screen reader would.
        appEnvironment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // The leak check at exit (the unit tests run it) would only add its own time and code.
        const QString sanitizer = appEnvironment.value(QStringLiteral("ASAN_OPTIONS"));
        appEnvironment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer + (sanitizer.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
        m_app.setProcessEnvironment(appEnvironment);
        m_app.setWorkingDirectory(folder(QStringLiteral("home")));
        m_app.start(QStringLiteral(QUORVEL_BINARY), {});
        QVERIFY(m_app.waitForStarted());
        QByteArray log;
        QVERIFY2(QTest::qWaitFor([&] { return (log += appLog()).contains("The desktop portal lets Quorvel send keys"); }, patience), log.constData());
        // The launch shows the main panel, a layer that takes the keyboard; Escape puts it away.
        CLOCK_WAIT_VERIFY(windowsOf(m_app).size() == 1 && windowsOf(m_app).constFirst().active, patience);
        QCOMPARE(windowsOf(m_app).constFirst().layer, KwinWindows::aboveLayer);
        QVERIFY(m_input->press(QStringLiteral("Escape")));
        CLOCK_WAIT_VERIFY(windowsOf(m_app).isEmpty() && editorHasTheKeyboard(), patience);
    }

    void cleanupTestCase()
    {
        for (QProcess* owner : std::as_const(m_owners)) {
            owner->kill();
            owner->waitForFinished();
        }
        for (QProcess* process : { &m_app, &m_editor }) {
            process->kill();
            process->waitForFinished();
        }
    }

    // The editor's copy (its own Ctrl+C) and a copy piped into wl-copy at a terminal, which has
    // no window and names the text's type itself, both reach the clipboard and the history.
    void otherProgramsCopy()
    {
        QVERIFY(m_input->press(QStringLiteral("ctrl+a ctrl+c")));
        CLOCK_WAIT_COMPARE(WlClipboard::read(QStringLiteral("text/plain;charset=utf-8")), editorText.toUtf8(), patience);
        CLOCK_WAIT_COMPARE(savedEntriesHolding(editorText), 1, patience);
        m_owners << WlClipboard::copy("from the command line", QString(), WlClipboard::Selection::clipboard, this);
        const auto pastesAsText = [] { return WlClipboard::read(QStringLiteral("text/plain;charset=utf-8")) == "from the command line"; };
        QVERIFY2(QTest::qWaitFor(pastesAsText, patience),
                 qPrintable(QStringLiteral("the clipboard offers only: ") + WlClipboard::types().join(QStringLiteral(", "))));
        CLOCK_WAIT_COMPARE(savedEntriesHolding(QStringLiteral("from the command line")), 1, patience);
    }

    // The hot key the portal bound, pressed with the user still holding its modifiers while the
    // capture runs: the panels show the editor's selection, stand as layers with the detail
    // panel docked, and the clipboard is as it was.
    void hotkeyCapturesTheSelection()
    {
        QVERIFY(AccessibleText::select(m_editor.processId(), 0, 5));
        CLOCK_WAIT_COMPARE(WlClipboard::read(QStringLiteral("text/plain;charset=utf-8"), WlClipboard::Selection::primary),
                                  QByteArray("alpha"), patience);
        QVERIFY(m_input->hold(QStringLiteral("ctrl+shift")));
        QVERIFY(m_input->press(QStringLiteral("v")));
        CLOCK_WAIT_VERIFY(AccessibleText::shows(m_app.processId(), QStringLiteral("alpha")), patience);
        QVERIFY(m_input->release(QStringLiteral("ctrl+shift")));
        CLOCK_WAIT_VERIFY(panelsStandAsLayers(), patience);
        QCOMPARE(WlClipboard::read(QStringLiteral("text/plain;charset=utf-8")), QByteArray("from the command line"));
        QCOMPARE(AccessibleText::text(m_editor.processId()), std::optional<QString>(editorText));
    }

    // Ctrl+1 twice pastes the newest history entry: the panels hide, the keyboard goes back to
    // the editor, and the portal's Ctrl+V replaces the selection there.
    void pasteLandsInTheEditor()
    {
        QVERIFY(m_input->press(QStringLiteral("ctrl+1 ctrl+1")));
        CLOCK_WAIT_COMPARE(AccessibleText::text(m_editor.processId()), std::optional<QString>("from the command line beta"), patience);
        CLOCK_WAIT_VERIFY(windowsOf(m_app).isEmpty() && editorHasTheKeyboard(), patience);
    }

    // Ended as the session ends it; the store it leaves holds both copies, the editor's with the
    // editor as its source.
    void historyKeptBothCopies()
    {
        ::kill(pid_t(m_app.processId()), SIGTERM);
        QVERIFY(m_app.waitForFinished(patience));
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);

        ModelStoreLoader loader(AppModelStore::schema(), folder(QStringLiteral("data/Quorvel")));
        ModelContext context(loader.makeContainer());
        QCOMPARE(loader.outcome(), ModelStoreLoader::Outcome::Opened);
        QMap<QString, std::optional<QString>> sources;
        for (const auto& record : context.fetch(FetchDescriptor<ClipboardItemModel>()))
            sources.insert(record->textContent.value_or(QString()), record->sourceBundleIdentifier);
        QCOMPARE(sources.keys(), QStringList({ editorText, QStringLiteral("from the command line") }));
        QCOMPARE(sources.value(editorText), std::optional<QString>(QStringLiteral("org.xfce.mousepad")));
    }
};

QTEST_GUILESS_MAIN(tst_KdeRoadUserFlow)
#include "tst_KdeRoadUserFlow.moc"
