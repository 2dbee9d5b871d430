#include "ManualScheduler.h"
#include "Platform/Platform.h"
#include "Store/ModelContainer.h"
#include "Store/ModelContext.h"
#include "Store/ModelStoreError.h"
#include "PowerLossVfs.h"
#include "TestNote.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What the writer knows at a moment: the records whose save returned, those whose delete returned,
// the one a save under way may or may not have deleted, and the texts of deleted records that must
// be in no file by now (their delete returned and the log was emptied after it, at once or
// `logTruncationDelay` later as promised).
struct Promises {
    QSet<QString> saved;
    QSet<QString> removed;
    QString removing;
    QSet<QByteArray> erased;
};

QByteArray plantedText(const QString& title) { return "planted-" + title.toUtf8() + "-text"; }
// A record's body repeats its text, so that one sector boundary cannot cut every copy.
constexpr int copiesInBody = 8;

} // namespace

// A power loss keeps of each file only what a disk with a volatile cache would (PowerLossVfs). The
// writer saves and deletes records the way the app does: each save one commit, the log emptied at
// once or a moment later on a worker's connection of its own. At a random write, sync, truncate or
// delete the power goes; the files it leaves must make a store that opens and holds every record
// whose save had returned (and none whose delete had), and the text of a deleted record must be in
// no byte of any file once its erasure was promised. QUORVEL_TEST_SEED replays a run.
class tst_ModelStorePowerLoss : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        auto scheduler = std::make_unique<ManualScheduler>();
        m_scheduler = scheduler.get();
        Platform::setMainScheduler(std::move(scheduler));
    }

    void powerLossKeepsEverySavedRecordAndNoErasedText_data()
    {
        QTest::addColumn<quint32>("seed");
        bool given = false;
        quint32 seed = qEnvironmentVariable("QUORVEL_TEST_SEED").toUInt(&given);
        if (!given)
            seed = QRandomGenerator::global()->generate();
        qInfo("seed %u (QUORVEL_TEST_SEED=%u replays this run)", seed, seed);
        QTest::newRow("random") << seed;
        // A page SQLite rebuilt kept an old copy of a record in its unused space, found there
        // after the record was deleted.
        QTest::newRow("rebuilt page keeps a deleted record") << quint32(3173975399);
    }

    void powerLossKeepsEverySavedRecordAndNoErasedText()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        int cuts = 0;
        for (int round = 0; round < 40; ++round) {
            QTemporaryDir dir;
            const int cutAt = 1 + int(random.bounded(700));
            const QString where = QStringLiteral("seed %1 round %2").arg(seed).arg(round);
            Promises atLoss;
            QString erasureBroken;
            bool lost = false;
            {
                PowerLossVfs vfs(cutAt, random.generate());
                Promises promises;
                vfs.setOnPowerLoss([&] { atLoss = promises; });
                // Erasure is checked at every moment, records at the one where the power goes.
                int operation = 0;
                vfs.setOnEveryOperation([&](const PowerLossVfs::Files& files) {
                    ++operation;
                    if (erasureBroken.isEmpty())
                        erasureBroken = textStillOnDisk(files, promises.erased, operation);
                });
                write(dir.filePath(QStringLiteral("default.store")), random, vfs, promises);
                lost = vfs.powerLost();
                if (lost)
                    QVERIFY(vfs.restoreInto(dir.filePath(QStringLiteral("after"))));
            }
            QVERIFY2(erasureBroken.isEmpty(), qPrintable(where + QStringLiteral(": ") + erasureBroken));
            if (!lost)
                continue; // the writer finished before the chosen moment
            ++cuts;
            verifyRecords(dir.filePath(QStringLiteral("after/default.store")), atLoss,
                where + QStringLiteral(" (cut at operation %1)").arg(cutAt));
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(cuts > 20, "too few rounds lost power before the writer finished");
    }

private:
    void write(const QString& path, QRandomGenerator& random, const PowerLossVfs& vfs, Promises& promises)
    {
        auto container = ModelContainer::openFile(TestNote::schema(), path);
        ModelContext context(container);
        std::vector<std::shared_ptr<TestNote>> live;
        QSet<QByteArray> awaitingErasure;
        std::chrono::milliseconds sinceDelayedTruncation { -1 };
        for (int step = 0; step < 60 && !vfs.powerLost(); ++step) {
            auto note = TestNote::make(QStringLiteral("note-%1").arg(step), Clock::referenceDate() + std::chrono::seconds(step));
            note->body = QString::fromUtf8(plantedText(note->title).repeated(copiesInBody));
            context.insert(note);
            std::shared_ptr<TestNote> doomed;
            if (live.size() > 3 && random.bounded(3) == 0) {
                doomed = live[random.bounded(quint32(live.size()))];
                context.remove(doomed);
                live.erase(std::find(live.begin(), live.end(), doomed));
            }
            const bool soon = random.bounded(2) == 0;
            promises.removing = doomed ? doomed->title : QString();
            context.save(soon ? ModelContext::LogTruncation::soon : ModelContext::LogTruncation::atOnce);
            promises.removing.clear();
            promises.saved.insert(note->title);
            live.push_back(note);
            if (doomed) {
                promises.saved.remove(doomed->title);
                promises.removed.insert(doomed->title);
                awaitingErasure.insert(plantedText(doomed->title));
                if (soon) {
                    sinceDelayedTruncation = std::chrono::milliseconds(0);
                } else {
                    promises.erased.unite(awaitingErasure);
                    awaitingErasure.clear();
                }
            }
            // Time passes between saves; once the delay is over the worker empties the log.
            const std::chrono::milliseconds pause(random.bounded(2) == 0 ? 100 : 600);
            m_scheduler->advance(pause);
            if (sinceDelayedTruncation.count() >= 0) {
                sinceDelayedTruncation += pause;
                if (sinceDelayedTruncation >= ModelContainer::logTruncationDelay) {
                    container->waitForLogTruncation();
                    promises.erased.unite(awaitingErasure);
                    awaitingErasure.clear();
                    sinceDelayedTruncation = std::chrono::milliseconds(-1);
                }
            }
        }
    }

    // A text that crosses a sector boundary may be pieces of two records the power loss joined: the
    // sectors of a file come from different writes. A body of `copiesInBody` texts in a row is cut
    // by at most one boundary, so whatever is left of a real one shows a whole text inside a sector.
    static QString textStillOnDisk(const PowerLossVfs::Files& files, const QSet<QByteArray>& erased, int operation)
    {
        // One pass over each file for every planted text in it.
        static const QByteArray start = "planted-";
        static const QByteArray end = "-text";
        for (auto file = files.cbegin(); file != files.cend() && !erased.isEmpty(); ++file) {
            const QByteArray& bytes = file.value();
            for (qsizetype at = bytes.indexOf(start); at >= 0; at = bytes.indexOf(start, at + 1)) {
                const qsizetype stop = bytes.indexOf(end, at);
                const QByteArray text = stop < 0 ? QByteArray() : bytes.mid(at, stop + end.size() - at);
                if (erased.contains(text) && withinOneSector(at, text.size()))
                    return QStringLiteral("a power loss before operation %1 leaves %2 in %3")
                        .arg(operation).arg(QString::fromUtf8(text), file.key());
            }
        }
        return {};
    }

    static bool withinOneSector(qsizetype at, qsizetype size)
    {
        return at / PowerLossVfs::sectorSize == (at + size - 1) / PowerLossVfs::sectorSize;
    }

    static void verifyRecords(const QString& path, Promises promises, const QString& where)
    {
        std::shared_ptr<ModelContainer> restored;
        try {
            restored = ModelContainer::openFile(TestNote::schema(), path);
        } catch (const ModelStoreError& error) {
            QFAIL(qPrintable(QStringLiteral("%1: the store did not open: %2").arg(where, QString::fromUtf8(error.what()))));
        }
        ModelContext context(restored);
        QSet<QString> present;
        for (const auto& note : context.fetch<TestNote>())
            present.insert(note->title);
        promises.saved.remove(promises.removing);
        for (const QString& title : std::as_const(promises.saved))
            QVERIFY2(present.contains(title), qPrintable(QStringLiteral("%1 lost %2").arg(where, title)));
        for (const QString& title : std::as_const(promises.removed))
            QVERIFY2(!present.contains(title), qPrintable(QStringLiteral("%1 kept deleted %2").arg(where, title)));
    }

    ManualScheduler* m_scheduler = nullptr;
};

QTEST_GUILESS_MAIN(tst_ModelStorePowerLoss)
#include "tst_ModelStorePowerLoss.moc"
