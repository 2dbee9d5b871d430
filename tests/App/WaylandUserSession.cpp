/*
 * Runs the app and a mousepad editor as child processes on one temporary folder tree and judges
 * them from outside, by their accessible text, the app's stderr and its saved database. prepare
 * must run before either start, because it writes the settings and the text file that the
 * processes read. While the app runs, its history is counted directly in the database file; after
 * it has ended, the entries are fetched through the model store.
 */
#include "WaylandUserSession.h"

#include "Model/AppModelStore.h"
#include "Model/ClipboardItemModelEntity.h"
#include "Store/ModelContext.h"
#include "Store/ModelStoreLoader.h"
#include "Store/SqliteDatabase.h"
#include "Store/SqliteError.h"
#include "AccessibleText.h"
#include "WlClipboard.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <csignal>

const QString WaylandUserSession::editorText = QStringLiteral("alpha beta");

WaylandUserSession::~WaylandUserSession()
{
    // Each process is killed and waited for before the temporary folder, a member, is removed, so
    // none still writes there. The app and the editor are members too, which is why only the copy
    // processes are deleted below.
    for (QProcess* process : m_owners + QList<QProcess*> { &m_app, &m_editor }) {
        process->kill();
        process->waitForFinished();
    }
    qDeleteAll(m_owners);
}

QJsonObject WaylandUserSession::returningUser()
{
    return { { "hotkeyOnboardingCompleted", true }, { "autoCheckForUpdates", 0 }, { "noTrayNoteShown", true } };
}

// Stops at the first step that fails. mkpath also creates missing parents, so "config/Quorvel"
// makes the config folder as well, and a folder that already exists counts as success.
bool WaylandUserSession::prepare(const QJsonObject& settings)
{
    for (const char* name : { "home", "config/Quorvel", "data", "cache", "state" }) {
        if (!QDir().mkpath(folder(QString::fromLatin1(name))))
            return false;
    }
    QFile settingsFile(folder(QStringLiteral("config/Quorvel/settings.json")));
    QFile text(folder(QStringLiteral("road.txt")));
    // Compares bytes written with a QString length, which agree only for ASCII: "alpha beta" gives
    // 10 and 10. Both files are closed when their QFile objects go out of scope, before any
    // process is started.
    return settingsFile.open(QIODevice::WriteOnly) && settingsFile.write(QJsonDocument(settings).toJson()) > 0
        && text.open(QIODevice::WriteOnly) && text.write(editorText.toUtf8()) == editorText.size();
}

// Starts from the system's environment so that the children keep variables such as PATH and
// WAYLAND_DISPLAY, and replaces just the home and the XDG folders.
QProcessEnvironment WaylandUserSession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), folder(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder(QStringLiteral("state")));
    return environment;
}

QProcessEnvironment WaylandUserSession::appEnvironment() const
{
    QProcessEnvironment environment = this->environment();
    // Its panels read back over the accessibility bus, as a screen reader would.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // A failure's printout shows where the app believed the focus was when the copies came, and
    // where the paste's keys went.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("quorvel.platform.debug=true;quorvel.history.debug=true;quorvel.app.debug=true"));
    // The leak check at exit (the unit tests run it) would only add its own time and code.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Appends, so that options already set survive: "halt_on_error=1" becomes
    // "halt_on_error=1:detect_leaks=0", while an empty value gets no leading colon.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer + (sanitizer.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    return environment;
}

bool WaylandUserSession::startEditor()
{
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    m_editor.setProcessEnvironment(environment);
    // Without this switch mousepad could pass the file to an instance that is already running, and
    // the text read by this process's pid would never appear.
    m_editor.start(QStringLiteral("mousepad"), { QStringLiteral("--disable-server"), folder(QStringLiteral("road.txt")) });
    return m_editor.waitForStarted()
        && QTest::qWaitFor([this] { return AccessibleText::text(m_editor.processId()) == editorText; }, patience);
}

QByteArray WaylandUserSession::editorFile() const
{
    QFile file(folder(QStringLiteral("road.txt")));
    // The marker keeps a file that can't be opened apart from an empty one in a failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool WaylandUserSession::startApp()
{
    m_app.setProcessEnvironment(appEnvironment());
    m_app.setWorkingDirectory(folder(QStringLiteral("home")));
    m_app.start(QStringLiteral(QUORVEL_BINARY), {});
    // True means only that the process runs. Its windows may come later, so a test has to wait for
    // them with appShows.
    return m_app.waitForStarted();
}

bool WaylandUserSession::appShows(const QString& text) const { return AccessibleText::shows(m_app.processId(), text); }

QByteArray WaylandUserSession::appLog()
{
    // Reading takes the bytes out of the process's buffer, so they are gathered in m_log and every
    // call returns the whole log so far.
    m_log += m_app.readAllStandardError();
    return m_log;
}

void WaylandUserSession::copyFromCommandLine(const QByteArray& text)
{
    // The process is kept because a Wayland selection lasts only as long as the client that offers
    // it. The destructor ends and deletes it.
    m_owners << WlClipboard::copy(text, QString(), WlClipboard::Selection::clipboard, nullptr);
}

int WaylandUserSession::savedEntriesHolding(const QString& text) const
{
    try {
        const auto store = SqliteDatabase::openExistingFile(folder(QStringLiteral("data/Quorvel/")) + QLatin1String(ModelStoreLoader::storeName));
        // The app may be writing at the same moment, so the query waits up to 1000 ms for a lock.
        // An SqliteError counts as 0 entries, which lets a test poll this until the app has saved.
        store->setBusyTimeout(1000);
        SqliteStatement& count = store->statement(R"(SELECT count(*) FROM "ClipboardItemModel" WHERE "textContent" = ?)");
        count.bindText(0, text);
        return count.step() ? int(count.integer(0)) : 0;
    } catch (const SqliteError&) {
        return 0;
    }
}

// SIGTERM gives the app the chance to clean up, which a plain kill would not. On a time-out the
// default Ending comes back, CrashExit with -1, and no check for a normal exit with 0 accepts it.
WaylandUserSession::Ending WaylandUserSession::terminateApp()
{
    ::kill(pid_t(m_app.processId()), SIGTERM);
    if (!m_app.waitForFinished(patience))
        return {};
    return { m_app.exitStatus(), m_app.exitCode() };
}

QMap<QString, std::optional<QString>> WaylandUserSession::savedSources() const
{
    ModelStoreLoader loader(AppModelStore::schema(), folder(QStringLiteral("data/Quorvel")));
    ModelContext context(loader.makeContainer());
    QMap<QString, std::optional<QString>> sources;
    // Only a store that was opened is read; with another outcome the map stays empty.
    if (loader.outcome() != ModelStoreLoader::Outcome::Opened)
        return sources;
    // The text is the key, so two entries with equal text leave one, with the source fetched last.
    // An entry without text is filed under the empty string.
    for (const auto& record : context.fetch(FetchDescriptor<ClipboardItemModel>()))
        sources.insert(record->textContent.value_or(QString()), record->sourceBundleIdentifier);
    return sources;
}

void WaylandUserSession::verifyEnding(const QMap<QString, std::optional<QString>>& expected)
{
    const Ending ending = terminateApp();
    QCOMPARE(ending.status, QProcess::NormalExit);
    QCOMPARE(ending.exitCode, 0);
    const auto sources = savedSources();
    // The keys are compared first because value() returns an empty optional for a missing text,
    // just as for an entry saved without a source. QCOMPARE returns from this function at the
    // first mismatch.
    QCOMPARE(sources.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(sources.value(it.key()), it.value());
}

// The condition is polled, so it must bear being called many times. describeDesktop runs only
// after a time-out and costs nothing when the wait succeeds. A false result does not fail the test
// by itself; the caller has to check it.
bool WaylandUserSession::waitFor(const std::function<bool()>& condition, const QString& what,
                                 const std::function<QString()>& describeDesktop)
{
    if (QTest::qWaitFor(condition, patience))
        return true;
    warnWithState(QStringLiteral("Timed out waiting until ") + what, describeDesktop);
    return false;
}

void WaylandUserSession::reportIfFailed(const std::function<QString()>& describeDesktop)
{
    if (QTest::currentTestFailed())
        warnWithState(QStringLiteral("The row failed"), describeDesktop);
}

void WaylandUserSession::warnWithState(const QString& what, const std::function<QString()>& describeDesktop)
{
    // What the app's windows show names a sheet or panel the window list only gives a size for.
    qWarning().noquote() << what << "\nDesktop:\n" << describeDesktop() << "\nThe app shows:"
                         << AccessibleText::shownNames(appPid()).join(QStringLiteral(" | ")) << "\nApp's log:\n"
                         << QString::fromLocal8Bit(appLog());
}
