#include "Model/ClipboardImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// A process of its own: the cache folder is worked out once per process.
class tst_ImageCacheForeignFolder : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;

    static void touch(const QString& path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private Q_SLOTS:
    // Without a data folder the cache goes to the shared temporary folder, where anyone may have
    // made "Quorvel/ImageCache" a link to a folder of their choice.
    void linkInTheTemporaryFolderIsNotFollowed()
    {
        const QString blocked = m_root.filePath("data");
        touch(blocked);
        qputenv("XDG_DATA_HOME", blocked.toUtf8());
        const QString temporary = m_root.filePath("tmp");
        QVERIFY(QDir().mkpath(temporary + "/Quorvel"));
        qputenv("TMPDIR", temporary.toUtf8());
        const QString pictures = m_root.filePath("pictures");
        QVERIFY(QDir().mkpath(pictures));
        touch(pictures + "/holiday.png");
        QVERIFY(QFile::link(pictures, temporary + "/Quorvel/ImageCache"));

        const QFileInfo cache(ClipboardImage::imageCacheDirectory().toLocalFile());
        QVERIFY(cache.isDir());
        QVERIFY(!cache.isSymLink());
        QVERIFY(cache.canonicalFilePath() != QFileInfo(pictures).canonicalFilePath());
        const auto othersAccess = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(cache.permissions() & othersAccess, QFile::Permissions());

        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::gray);
        const auto captured = ClipboardImage::create(image);
        QVERIFY(captured->diskURL());
        QCOMPARE(QFileInfo(captured->diskURL()->toLocalFile()).path(), cache.filePath());
        ClipboardImage::removeOrphanedFiles({});
        QVERIFY(QFile::exists(pictures + "/holiday.png"));
    }
};

QTEST_MAIN(tst_ImageCacheForeignFolder)
#include "tst_ImageCacheForeignFolder.moc"
