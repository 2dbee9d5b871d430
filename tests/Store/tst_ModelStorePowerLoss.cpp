#include "Store/ModelContainer.h"
#include "Store/ModelContext.h"
#include "Store/ModelStoreError.h"
#include "PowerLossVfs.h"
#include "TestNote.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// A power loss keeps of each file only what was synced. The writer saves, deletes and changes
// records through the store's own connection settings; at a random write or sync the files are
// taken as a power loss would leave them, and the store they make must open and hold every record
// whose save had returned by then (and no deleted one whose delete had returned). Without the sync
// of every commit (synchronous = FULL) saves that had returned are lost and this fails.
class tst_ModelStorePowerLoss : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void powerLossKeepsEverySavedRecord()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qInfo() << "seed" << seed;
        for (int round = 0; round < 24; ++round) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("default.store"));
            QSet<QString> saved;
            QSet<QString> removed;
            QSet<QString> savedAtLoss;
            QSet<QString> removedAtLoss;
            // A save under way when the power went may or may not have happened, its delete too.
            QString removing;
            QString removingAtLoss;
            {
                PowerLossVfs vfs(1 + int(random.bounded(400)));
                vfs.setOnSnapshot([&] {
                    savedAtLoss = saved;
                    removedAtLoss = removed;
                    removingAtLoss = removing;
                });
                auto container = ModelContainer::openFile(TestNote::schema(), path);
                ModelContext context(container);
                std::vector<std::shared_ptr<TestNote>> live;
                for (int step = 0; step < 60 && !vfs.snapshot(); ++step) {
                    auto note = TestNote::make(QStringLiteral("%1-%2").arg(round).arg(step),
                        Clock::referenceDate() + std::chrono::seconds(step));
                    note->body = QString(200, QChar(u'a' + step % 26));
                    context.insert(note);
                    std::shared_ptr<TestNote> doomed;
                    if (live.size() > 3 && random.bounded(3) == 0) {
                        doomed = live[random.bounded(quint32(live.size()))];
                        context.remove(doomed);
                        live.erase(std::find(live.begin(), live.end(), doomed));
                    }
                    removing = doomed ? doomed->title : QString();
                    context.save();
                    removing.clear();
                    saved.insert(note->title);
                    live.push_back(note);
                    if (doomed) {
                        saved.remove(doomed->title);
                        removed.insert(doomed->title);
                    }
                }
                if (!vfs.snapshot())
                    continue; // the writer finished before the chosen moment
                QVERIFY(vfs.restoreInto(dir.filePath(QStringLiteral("after"))));
            }
            std::shared_ptr<ModelContainer> restored;
            try {
                restored = ModelContainer::openFile(TestNote::schema(), dir.filePath(QStringLiteral("after/default.store")));
            } catch (const ModelStoreError& error) {
                QFAIL(qPrintable(QStringLiteral("round %1: the store did not open: %2").arg(round).arg(QString::fromUtf8(error.what()))));
            }
            ModelContext context(restored);
            QSet<QString> present;
            for (const auto& note : context.fetch<TestNote>())
                present.insert(note->title);
            savedAtLoss.remove(removingAtLoss);
            for (const QString& title : std::as_const(savedAtLoss))
                QVERIFY2(present.contains(title), qPrintable(QStringLiteral("round %1 lost %2").arg(round).arg(title)));
            for (const QString& title : std::as_const(removedAtLoss))
                QVERIFY2(!present.contains(title), qPrintable(QStringLiteral("round %1 kept deleted %2").arg(round).arg(title)));
        }
    }
};

QTEST_GUILESS_MAIN(tst_ModelStorePowerLoss)
#include "tst_ModelStorePowerLoss.moc"
