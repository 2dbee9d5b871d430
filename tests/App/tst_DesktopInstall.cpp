/*
 * Checks the desktop entry and the install script by running the real command-line tools and
 * looking at the files they leave. One test validates the entry in the source tree. The other
 * installs a build into a temporary home, asks the desktop tools what they now see, then
 * uninstalls and compares what remains. The steps of that test share one environment and build on
 * each other, so their order matters.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Result {
    // Stays at -1 when the program could not start or ran out of time, so such a run never passes
    // for exit code 0.
    int exitCode = -1;
    QString output;
};

Result run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    // Standard output comes first and errors after it, whatever order they were written in.
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()) };
}

QStringList filesUnder(const QString& root)
{
    QStringList files;
    // Hidden entries must be included: the install goes to home/.local, which the iterator would
    // otherwise skip. Its order is unspecified, hence the sort before lists are compared.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class tst_DesktopInstall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entryIsValid();
    void installMakesTheSchemeHandlerAndUninstallRemovesItAll();
};

void tst_DesktopInstall::entryIsValid()
{
    const Result result = run(QStringLiteral("desktop-file-validate"), { QStringLiteral(SOURCE_DIR "/data/quorvel.desktop") },
                              QProcessEnvironment::systemEnvironment());
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    // The validator can print warnings and still exit with 0, so silence is checked as well.
    QVERIFY2(result.output.isEmpty(), qPrintable(result.output));
}

// The install of this build folder into the user's home, as `make install` makes it by default.
void tst_DesktopInstall::installMakesTheSchemeHandlerAndUninstallRemovesItAll()
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString prefix = home + QStringLiteral("/.local");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    // Without this variable the data folder falls back to .local/share under HOME, which is the
    // share folder of the prefix. An inherited value would lead the tools to a folder outside the
    // temporary home.
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    const QString script = QStringLiteral(SOURCE_DIR "/scripts/install-desktop");

    Result result = run(script, { QStringLiteral("install"), QStringLiteral(BUILD_DIR), prefix }, environment);
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    const QString entry = prefix + QStringLiteral("/share/applications/quorvel.desktop");
    result = run(QStringLiteral("desktop-file-validate"), { entry }, environment);
    QVERIFY2(result.exitCode == 0 && result.output.isEmpty(), qPrintable(result.output));
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The quotes keep a prefix with spaces together as one argument; %u is where the desktop puts
    // the URL being opened.
    QVERIFY(file.readAll().contains("Exec=\"" + prefix.toUtf8() + "/bin/quorvel\" %u"));
    result = run(QStringLiteral("xdg-mime"), { "query", "default", "x-scheme-handler/quorvel" }, environment);
    QCOMPARE(result.output.trimmed(), QStringLiteral("quorvel.desktop"));
    const QStringList installed = filesUnder(prefix);
    for (const char* file : { "bin/quorvel", "lib/quorvel/libmlx.so", "share/quorvel/efficientnet-lite0.safetensors",
                              "share/icons/hicolor/scalable/apps/quorvel.svg", "share/doc/quorvel/copyright" })
        QVERIFY2(installed.contains(QLatin1String(file)), file);

    result = run(script, { QStringLiteral("uninstall"), prefix }, environment);
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    // The desktop's own caches and the association stay; they name nothing that remains.
    QCOMPARE(filesUnder(root.path()), QStringList({ "config/mimeapps.list", "home/.local/share/applications/mimeinfo.cache" }));
    // The file list above cannot show an empty folder left behind, so the folders are checked by
    // themselves.
    for (const char* folder : { "lib/quorvel", "share/quorvel", "share/doc/quorvel" })
        QVERIFY2(!QDir(prefix).exists(QLatin1String(folder)), folder);
}

QTEST_APPLESS_MAIN(tst_DesktopInstall)
#include "tst_DesktopInstall.moc"
