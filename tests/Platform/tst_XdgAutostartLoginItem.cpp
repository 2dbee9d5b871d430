/*
 * Exercises two file-system jobs against temporary folders: writing and deleting the autostart
 * entry that launches a program at login, and deleting an application folder under strict
 * conditions. Each test that touches the disk creates its TemporaryXdg before asking for a path,
 * because the static entryPath() has to resolve inside that temporary configuration folder. The
 * removal test runs as one sequence, where each step relies on what the step before left on disk.
 */
#include "Platform/OwnFolderRemoval.h"
#include "Platform/freedesktop/DesktopEntry.h"
#include "Platform/freedesktop/XdgAutostartLoginItem.h"
#include "TemporaryXdg.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// Start at login through the autostart folder, and the guarded removal of our own folders.
class tst_XdgAutostartLoginItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void programPathsRoundTrip_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << "/usr/bin/quorvel";
        QTest::newRow("space") << "/home/a user/bin/quorvel";
        QTest::newRow("quotes") << "/opt/\"q\"/it's/quorvel";
        QTest::newRow("dollar and backtick") << "/opt/$HOME/`id`/quorvel";
        QTest::newRow("backslash") << "/opt/back\\slash/quorvel";
        // In an Exec line a percent sign starts a field code, so an unescaped %f would be replaced
        // by a file name or dropped at launch.
        QTest::newRow("percent") << "/opt/100%/%f/quorvel";
    }

    // The entry launches exactly this program, and the desktop's validator accepts it.
    void programPathsRoundTrip()
    {
        QFETCH(QString, program);
        TemporaryXdg xdg;
        XdgAutostartLoginItem item(program);
        QVERIFY(!item.isEnabled());
        item.enable();
        QVERIFY(item.isEnabled());
        const QString path = xdg.configHome() + QStringLiteral("/autostart/quorvel.desktop");
        QCOMPARE(XdgAutostartLoginItem::entryPath(), path);
        // Compares the parsed program, not the file's text, so the quoting may change as long as
        // the path survives it.
        QCOMPARE(DesktopEntry::read(path)->program(), program);
        // The validator is optional: where it isn't installed, the round trip above still counts.
        if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
            QProcess validate;
            validate.start(QStringLiteral("desktop-file-validate"), { path });
            QVERIFY(validate.waitForFinished());
            QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        }
        item.disable();
        QVERIFY(!QFileInfo::exists(path));
        // Disabling with no entry left must not throw.
        item.disable();
    }

    void hiddenEntryIsOff()
    {
        TemporaryXdg xdg;
        // Hidden=true tells the desktop to treat the entry as deleted, so the file's presence
        // alone must not count as enabled.
        writeFile(XdgAutostartLoginItem::entryPath(), QByteArray("[Desktop Entry]\nType=Application\nName=Quorvel\nExec=quorvel\nHidden=true\n"));
        QVERIFY(!XdgAutostartLoginItem(QStringLiteral("/usr/bin/quorvel")).isEnabled());
    }

    // Only a real folder directly inside its base goes; a link is refused and its target stays;
    // a link inside the folder goes without what it points to.
    void ownFolderRemoval()
    {
        TemporaryXdg xdg;
        const QString base = xdg.dataHome();
        const QString ours = base + QStringLiteral("/Quorvel");
        const QString foreign = xdg.root() + QStringLiteral("/foreign");
        writeFile(foreign + QStringLiteral("/keep.txt"), QByteArray("keep"));
        writeFile(ours + QStringLiteral("/store"), QByteArray("x"));
        QVERIFY(QFile::link(foreign, ours + QStringLiteral("/link")));
        OwnFolderRemoval::remove(ours, base);
        QVERIFY(!QFileInfo::exists(ours));
        QVERIFY(QFileInfo::exists(foreign + QStringLiteral("/keep.txt")));
        OwnFolderRemoval::remove(ours, base); // gone already: no error

        // The removal above freed this path, so the link can take the folder's exact name.
        QVERIFY(QFile::link(foreign, ours));
        QVERIFY_THROWS_EXCEPTION(OwnFolderRemoval::Refused, OwnFolderRemoval::remove(ours, base));
        QVERIFY(QFileInfo::exists(foreign + QStringLiteral("/keep.txt")));
        // A real folder, but its parent is root(), not base.
        QVERIFY_THROWS_EXCEPTION(OwnFolderRemoval::Refused, OwnFolderRemoval::remove(foreign, base));
        QVERIFY_THROWS_EXCEPTION(OwnFolderRemoval::Refused, OwnFolderRemoval::remove(QStringLiteral("Quorvel"), base));
        QVERIFY(QFileInfo::exists(foreign + QStringLiteral("/keep.txt")));
    }
};

QTEST_GUILESS_MAIN(tst_XdgAutostartLoginItem)
#include "tst_XdgAutostartLoginItem.moc"
