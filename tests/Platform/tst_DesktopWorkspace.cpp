/*
 * Checks how DesktopWorkspace turns desktop file ids into entry paths and files into icons,
 * against a throwaway XDG tree. Before each test init() builds a new tree holding one entry, a red
 * icon and the executable its Exec line names; a test adds what else it needs, and cleanup() drops
 * the tree. Icons are told apart by the colour of one pixel, so the images are flat fills.
 */
#include "Platform/DesktopWorkspace.h"
#include "TemporaryXdg.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

namespace {

// QImage::save creates no folders, hence the mkpath. A failed QVERIFY returns only from this
// helper, so the calling test goes on after it.
void writePng(const QString& path, QColor color)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(color);
    QVERIFY(image.save(path, "PNG"));
}

void writeExecutable(const QString& path)
{
    writeFile(path, "#!/bin/sh\n");
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Samples the middle of the icon at 16x16, so a red 48x48 PNG gives 0xffff0000. A null icon has no
// such pixel: check isNull() for those.
QRgb centre(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().pixel(8, 8);
}

} // namespace

class tst_DesktopWorkspace : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TemporaryXdg> m_xdg;
    QString m_applications;
    QString m_editor;

private Q_SLOTS:
    void init()
    {
        m_xdg = std::make_unique<TemporaryXdg>();
        m_applications = m_xdg->dataHome() + QStringLiteral("/applications");
        // The space in the folder name is why the Exec value below has to be quoted.
        m_editor = m_xdg->root() + QStringLiteral("/opt/my editor/editor");
        writeExecutable(m_editor);
        writePng(m_xdg->root() + QStringLiteral("/red.png"), Qt::red);
        // The entry carries decoys: a comment line, a localized Icon[de] before the real key and
        // another Icon in a later action group. Red comes out only if the plain Icon of the
        // [Desktop Entry] group is taken.
        writeFile(m_applications + QStringLiteral("/org.example.Editor.desktop"),
            "# comment\n[Desktop Entry]\nType=Application\nName=Editor\nIcon[de]=nothing\nIcon="
                + m_xdg->root().toUtf8() + "/red.png\nExec=\"" + m_editor.toUtf8()
                + "\" %F\n\n[Desktop Action New]\nIcon=other\n");
    }
    void cleanup() { m_xdg.reset(); }

    void findsApplicationsByDesktopFileId()
    {
        DesktopWorkspace workspace;
        const QString entry = m_applications + QStringLiteral("/org.example.Editor.desktop");
        QCOMPARE(workspace.urlForApplicationWithBundleIdentifier(QStringLiteral("org.example.Editor")), entry);
        QCOMPARE(workspace.urlForApplicationWithBundleIdentifier(QStringLiteral("org.example.Editor.desktop")), entry);
        QCOMPARE(workspace.urlForApplicationWithBundleIdentifier(QStringLiteral("org.example.Missing")), std::nullopt);
    }

    void iconOfEntryAndOfTheProgramItLaunches()
    {
        DesktopWorkspace workspace;
        QCOMPARE(centre(workspace.iconForFile(m_applications + QStringLiteral("/org.example.Editor.desktop"))),
            QColor(Qt::red).rgba());
        // The executable has no icon of its own; red can only come from the entry whose Exec names
        // it, with the quotes and %F set aside.
        QCOMPARE(centre(workspace.iconForFile(m_editor)), QColor(Qt::red).rgba());
        const QString link = m_xdg->root() + QStringLiteral("/editor-link");
        QVERIFY(QFile::link(m_editor, link));
        QCOMPARE(centre(workspace.iconForFile(link)), QColor(Qt::red).rgba());
    }

    void unknownFilesHaveNoIcon()
    {
        DesktopWorkspace workspace;
        const QString other = m_xdg->root() + QStringLiteral("/other");
        // Executable and present, but named by no entry's Exec.
        writeExecutable(other);
        QVERIFY(workspace.iconForFile(other).isNull());
        QVERIFY(workspace.iconForFile(m_xdg->root() + QStringLiteral("/missing")).isNull());
    }

    void thisProgramHasTheApplicationIcon()
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
        DesktopWorkspace workspace;
        QCOMPARE(centre(workspace.iconForFile(QCoreApplication::applicationFilePath())), QColor(Qt::blue).rgba());
        // The window icon belongs to the whole application and would otherwise outlast this test.
        QGuiApplication::setWindowIcon(QIcon());
    }

    void subfolderIdsHiddenEntriesAndNewEntries()
    {
        DesktopWorkspace workspace;
        // Asked before the entry exists, so the same workspace has to find it later despite this
        // miss.
        QCOMPARE(workspace.urlForApplicationWithBundleIdentifier(QStringLiteral("vendor-tool")), std::nullopt);
        writeFile(m_applications + QStringLiteral("/vendor/tool.desktop"), "[Desktop Entry]\nExec=tool\n");
        writeFile(m_applications + QStringLiteral("/gone.desktop"), "[Desktop Entry]\nHidden=true\nExec=gone\n");
        // A subfolder joins the id with a hyphen: vendor/tool.desktop is vendor-tool.
        QCOMPARE(workspace.urlForApplicationWithBundleIdentifier(QStringLiteral("vendor-tool")),
            m_applications + QStringLiteral("/vendor/tool.desktop"));
        QCOMPARE(workspace.urlForApplicationWithBundleIdentifier(QStringLiteral("gone")), std::nullopt);
    }

    void iconNamesFromThePixmapsFolder()
    {
        writePng(m_xdg->dataHome() + QStringLiteral("/pixmaps/org.example.Pixmap.png"), Qt::green);
        writeFile(m_applications + QStringLiteral("/org.example.Pixmap.desktop"),
            "[Desktop Entry]\nIcon=org.example.Pixmap\nExec=pixmap\n");
        writeFile(m_applications + QStringLiteral("/org.example.NoIcon.desktop"),
            "[Desktop Entry]\nIcon=org.example.NoSuchIcon\nExec=none\n");
        DesktopWorkspace workspace;
        QCOMPARE(centre(workspace.iconForFile(m_applications + QStringLiteral("/org.example.Pixmap.desktop"))),
            QColor(Qt::green).rgba());
        // An icon name that resolves to nothing gives a null icon, not a placeholder.
        QVERIFY(workspace.iconForFile(m_applications + QStringLiteral("/org.example.NoIcon.desktop")).isNull());
    }
};

QTEST_MAIN(tst_DesktopWorkspace)
#include "tst_DesktopWorkspace.moc"
