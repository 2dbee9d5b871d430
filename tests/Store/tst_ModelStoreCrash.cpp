/*
 * Starts a second copy of its own executable as a writer, kills it at a random moment and checks
 * that the store still holds every record whose save had returned. The writer prints an index
 * after each save, and the parent gathers these in one set over all rounds. The store folder also
 * lives through all rounds, so each writer starts on what the killed one left, and every third
 * round the parent opens it for a check.
 */
#include "Store/ModelContainer.h"
#include "Store/ModelContext.h"
#include "Store/ModelStoreLoader.h"
#include "TestNote.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>

namespace {

QString bodyFor(int index)
{
    // Repeats the digits past 1024 characters and cuts the excess, so the check can work the body
    // out again from the title: 300000 has 6 digits, 1024 / 6 + 1 = 171 copies make 1026
    // characters, cut to 1024.
    return QString::number(index).repeated(1024 / QString::number(index).size() + 1).left(1024);
}

// The child: saves one new record per round (and re-pins an older one) and reports each save
// that returned, until it is killed. Every other save leaves the emptying of the log for later,
// as a copy to the clipboard history does.
int writeRecords(const QString& folder, int first)
{
    ModelStoreLoader loader(TestNote::schema(), folder);
    auto container = loader.makeContainer();
    if (loader.outcome() != ModelStoreLoader::Outcome::Opened)
        return 2;
    ModelContext context(container);
    std::vector<std::shared_ptr<TestNote>> written;
    for (int index = first;; ++index) {
        auto note = TestNote::make(QString::number(index), Clock::referenceDate() + std::chrono::seconds(index));
        note->body = bodyFor(index);
        context.insert(note);
        if (!written.empty())
            written[std::size_t(index) % written.size()]->isPinned ^= true;
        written.push_back(note);
        context.save(index % 2 ? ModelContext::LogTruncation::soon : ModelContext::LogTruncation::atOnce);
        std::printf("%d\n", index);
        // Output to a pipe is buffered in blocks, so without the flush a kill would lose reports
        // of finished saves.
        std::fflush(stdout);
    }
}

} // namespace

class tst_ModelStoreCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedWriterLosesNoSavedRecord()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Quorvel"));
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qInfo() << "seed" << seed;
        QSet<int> saved;
        for (int round = 0; round < 36; ++round) {
            QProcess writer;
            // Each round gets its own block of 100000 indexes, so that titles do not repeat
            // between writers: round 3 starts at 300000.
            writer.start(QCoreApplication::applicationFilePath(),
                         { QStringLiteral("--write-records"), folder, QString::number(round * 100000) });
            QVERIFY(writer.waitForStarted());
            QVERIFY2(writer.waitForReadyRead(30000), "the writer saved nothing");
            QThread::msleep(random.bounded(40));
            writer.kill();
            QVERIFY(writer.waitForFinished());
            // A writer that ended by itself, such as one that returned 2, fails here.
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
                if (!line.isEmpty())
                    saved.insert(line.toInt());
            }
            // Every few rounds the store is opened and checked; in between, the next writer starts
            // on whatever the killed one left behind.
            if (round % 3 == 2)
                verifyStore(folder, saved);
        }
    }

private:
    static void verifyStore(const QString& folder, const QSet<int>& saved)
    {
        ModelStoreLoader loader(TestNote::schema(), folder);
        auto container = loader.makeContainer();
        QCOMPARE(loader.outcome(), ModelStoreLoader::Outcome::Opened);
        ModelContext context(container);
        QSet<int> stored;
        for (const auto& note : context.fetch<TestNote>()) {
            const int index = note->title.toInt();
            QCOMPARE(note->body, bodyFor(index));
            stored.insert(index);
        }
        // Only this direction holds: a kill between save and printf leaves a stored record that
        // was never reported.
        QVERIFY2(stored.contains(saved), "a record whose save returned is missing");
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--write-records") == 0)
        return writeRecords(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    tst_ModelStoreCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ModelStoreCrash.moc"
