/*
 * A plain file is put where the data folder should be, so no folder can be made beneath it, and
 * the image cache must then settle in the temporary folder and still store a picture.
 */
#include "Model/ClipboardImage.h"

#include "Platform/Directories.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A process of its own: the cache folder is worked out once per process.
class tst_ImageCacheFallback : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;

private Q_SLOTS:
    void unusableDataFolderFallsBackToTheTemporaryFolder()
    {
        const QString blocked = m_root.filePath("data");
        QFile blocker(blocked);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Has to precede the first request for the cache folder.
        qputenv("XDG_DATA_HOME", blocked.toUtf8());

        QCOMPARE(ClipboardImage::imageCacheDirectory().toLocalFile(),
                 Directories::tempFolder() + "/Quorvel/ImageCache");
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::gray);
        const auto captured = ClipboardImage::create(image);
        QVERIFY(captured->diskURL());
        QVERIFY(QFile::exists(captured->diskURL()->toLocalFile()));
        // Stored outside m_root, whose own removal would leave it behind.
        QFile::remove(captured->diskURL()->toLocalFile());
    }
};

QTEST_MAIN(tst_ImageCacheFallback)
#include "tst_ImageCacheFallback.moc"
