/*
 * Checks how the service looks after models on disk: listing them, counting partial downloads,
 * deleting them, and asking the hub for a model's size. Model folders are built by hand from files
 * of a chosen length in a temporary cache folder, since sizes and names are what the service
 * judges. The deletion tests also load a model into a shared holder with a fake runtime, to see
 * that it is let go. The hub is played by a local HTTP server, which is reached through an
 * environment variable set around the call.
 */
#include "FakeModelRuntime.h"
#include "TemporaryXdg.h"
#include "TestHttpServer.h"
#include "AwaitTask.h"

#include "AI/LocalAIService.h"
#include "AI/LocalModelHolder.h"
#include "Runtime/SnapshotRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

const QString builtIn = QStringLiteral("mlx-community/Qwen3.5-2B-6bit");

// Makes the missing parent folders too, so a test can name any path at once. A failed check in
// here leaves only this helper and not the calling test, although the test is still marked as
// failed.
void writeFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

} // namespace

class tst_LocalAIServiceStore : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryXdg> m_xdg;
    std::shared_ptr<FakeModelRuntime> m_runtime;

    QString models() const { return m_xdg->cacheHome() + QStringLiteral("/Quorvel/models"); }
    QString repository(const QString& id) const { return models() + QLatin1Char('/') + id; }
    // With the default sizes a model takes 200 + 1000 = 1200 bytes, the number that several tests
    // count on.
    void installModel(const QString& id, qint64 configSize = 200, qint64 weightSize = 1000)
    {
        writeFile(repository(id) + QStringLiteral("/config.json"), configSize);
        writeFile(repository(id) + QStringLiteral("/model.safetensors"), weightSize);
    }
    // Gives the place of an unfinished download: inside a hidden folder of the repository, with a
    // suffix behind the file's own name. A path with a subfolder, such as sub/tokenizer.json,
    // keeps that subfolder below the download folder.
    QString partial(const QString& id, const QString& path) const
    {
        return repository(id) + QStringLiteral("/.cache/quorvel/download/") + path + QStringLiteral(".0123abcd.incomplete");
    }
    // Works without files on disk because the runtime is a fake. The second line makes sure a
    // model is really held, or a later check that it was unloaded would prove nothing.
    void loadModel()
    {
        awaitTask(LocalModelHolder::shared().loadContainer(LocalAIService::modelSpec(builtIn), {}));
        QCOMPARE(awaitTask(LocalModelHolder::shared().cachedModelId()), builtIn);
    }
    std::optional<QString> loadedModel() { return awaitTask(LocalModelHolder::shared().cachedModelId()); }

private Q_SLOTS:
    void init()
    {
        m_xdg = std::make_unique<TemporaryXdg>();
        m_runtime = std::make_shared<FakeModelRuntime>();
        // Deleting a model also reaches into the shared holder, so each test gets its own, with a
        // clear count that starts at zero.
        LocalModelHolder::setShared(std::make_unique<LocalModelHolder>(m_runtime));
    }

    void cleanup()
    {
        LocalModelHolder::setShared(nullptr);
        m_xdg.reset();
    }

    // A complete model is listed with the size of its visible files only: 200 + 1000 = 1200. The
    // 400 bytes of a partial file and the 50 bytes of a hidden file are left out.
    void listsTheBuiltInModelWithItsVisibleSize()
    {
        installModel(builtIn);
        writeFile(partial(builtIn, QStringLiteral("model-2.safetensors")), 400);
        writeFile(repository(builtIn) + QStringLiteral("/.hidden"), 50);
        const QList<LocalAIService::DownloadedModel> installed = LocalAIService::installedModels();
        QCOMPARE(installed.size(), 1);
        QCOMPARE(installed.at(0).id, builtIn);
        QCOMPARE(installed.at(0).displayName, QStringLiteral("Qwen3.5 2B 6bit (text + image)"));
        QCOMPARE(installed.at(0).directoryURL, QUrl::fromLocalFile(repository(builtIn)));
        QCOMPARE(installed.at(0).sizeBytes, qint64(1200));
        QVERIFY(LocalAIService::isModelDownloaded(builtIn));
    }

    // A complete model needs config.json and a weight file directly in its folder, with the
    // extension in lower case. Each row breaks one of these conditions.
    void incompleteFoldersAreNoModels_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("only a partial weight") << QStringList { QStringLiteral("config.json"),
            QStringLiteral(".cache/quorvel/download/model.safetensors.0123abcd.incomplete") };
        QTest::newRow("capital extension") << QStringList { QStringLiteral("config.json"), QStringLiteral("model.SAFETENSORS") };
        QTest::newRow("no config") << QStringList { QStringLiteral("model.safetensors") };
        QTest::newRow("weights in a subfolder") << QStringList { QStringLiteral("config.json"), QStringLiteral("sub/model.safetensors") };
    }

    void incompleteFoldersAreNoModels()
    {
        QFETCH(QStringList, files);
        for (const QString& file : files)
            writeFile(repository(builtIn) + QLatin1Char('/') + file, 10);
        QVERIFY(!LocalAIService::isModelDownloaded(builtIn));
        const QList<LocalAIService::DownloadedModel> installed = LocalAIService::installedModels();
        // Such a folder may still appear in the list, as a download that stopped part-way. It just
        // must not be called complete.
        QVERIFY(std::none_of(installed.begin(), installed.end(), [](const auto& model) { return model.id == builtIn && model.isComplete; }));
    }

    // A download that stopped part-way is listed as such, with the bytes it has so far (its
    // unfinished files included), and can be deleted like a model.
    void listsAPartlyDownloadedModel()
    {
        writeFile(repository(builtIn) + QStringLiteral("/config.json"), 200);
        writeFile(partial(builtIn, QStringLiteral("model.safetensors")), 400);
        // A complete model next to the unfinished one shows that the two are told apart, and that
        // deleting one leaves the other alone.
        installModel(QStringLiteral("org/other"));
        // Neither a model's files nor a repository folder: not listed.
        writeFile(models() + QStringLiteral("/org/notes.txt"), 10);
        // An empty folder at the depth of a repository has nothing to show or delete, so it makes
        // no entry.
        QDir().mkpath(models() + QStringLiteral("/org/empty"));

        const QList<LocalAIService::DownloadedModel> installed = LocalAIService::installedModels();
        QCOMPARE(installed.size(), 2);
        // The list is not ordered by id, or mlx-community would stand before org.
        QCOMPARE(installed.at(0).id, QStringLiteral("org/other"));
        QVERIFY(installed.at(0).isComplete);
        QCOMPARE(installed.at(1).id, builtIn);
        QCOMPARE(installed.at(1).displayName, QStringLiteral("Qwen3.5 2B 6bit (text + image)"));
        QVERIFY(!installed.at(1).isComplete);
        // For an unfinished model the partial file counts as well: 200 for the configuration and
        // 400 downloaded so far.
        QCOMPARE(installed.at(1).sizeBytes, qint64(600));
        QCOMPARE(installed.at(1).directoryURL, QUrl::fromLocalFile(repository(builtIn)));

        awaitTask(LocalAIService::deleteModel(installed.at(1)));
        QVERIFY(!QFileInfo::exists(repository(builtIn)));
        QVERIFY(QFileInfo::exists(repository(QStringLiteral("org/other"))));
    }

    // Where the models go, and the space free on that disk, also before the folder is made.
    void storageOfTheModelsFolder()
    {
        QVERIFY(!QFileInfo::exists(models()));
        const ModelStorage storage = LocalAIService::storage();
        QCOMPARE(storage.folder, models());
        // The free space is optional, so its presence is checked before its value is read.
        QVERIFY(storage.freeBytes && *storage.freeBytes > 0);
    }

    // Comparing character by character would put model-10 before model-9, because 1 sorts before
    // 9. The list must read the digits as one number.
    void sortsNumbersByValue()
    {
        installModel(QStringLiteral("org/model-10"));
        installModel(QStringLiteral("org/model-9"));
        installModel(QStringLiteral("Another/model"));
        const QList<LocalAIService::DownloadedModel> installed = LocalAIService::installedModels();
        QStringList ids;
        for (const auto& model : installed)
            ids.append(model.id);
        QCOMPARE(ids, (QStringList { QStringLiteral("Another/model"), QStringLiteral("org/model-9"), QStringLiteral("org/model-10") }));
    }

    void countsPartialDownloads()
    {
        writeFile(repository(builtIn) + QStringLiteral("/config.json"), 200);
        writeFile(partial(builtIn, QStringLiteral("model.safetensors")), 400);
        writeFile(repository(builtIn) + QStringLiteral("/README.md"), 900);
        // README.md is not part of what the model needs, so its 900 bytes are left out and 200 +
        // 400 remain.
        QCOMPARE(LocalAIService::downloadedBytes(builtIn), qint64(600));

        // A finished copy and a partial copy of one file count once, with the larger size.
        writeFile(repository(builtIn) + QStringLiteral("/model.safetensors"), 300);
        writeFile(partial(builtIn, QStringLiteral("sub/tokenizer.json")), 20);
        // The weights now exist as 300 finished and 400 partial bytes, of which 400 count. With
        // 200 for the configuration and 20 for the partial file in a subfolder, that makes 620.
        QCOMPARE(LocalAIService::downloadedBytes(builtIn), qint64(620));
        QCOMPARE(LocalAIService::downloadedBytes(QStringLiteral("missing/model")), qint64(0));
        // An id that leads out of the models folder counts as nothing downloaded, whatever lies at
        // that place.
        QCOMPARE(LocalAIService::downloadedBytes(QStringLiteral("../../etc")), qint64(0));
    }

    // Only the first row names a folder that may go. The others must leave the disk as it was,
    // even though the call itself raises no error.
    void deleteModelRemovesOnlyModelFoldersInside_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("removed");
        QTest::newRow("the model") << QStringLiteral("model") << true;
        QTest::newRow("the models folder") << QStringLiteral("models") << false;
        QTest::newRow("outside") << QStringLiteral("outside") << false;
        QTest::newRow("dotted path out") << QStringLiteral("escape") << false;
    }

    void deleteModelRemovesOnlyModelFoldersInside()
    {
        QFETCH(QString, target);
        QFETCH(bool, removed);
        installModel(builtIn);
        // The folder outside holds a configuration and weights just like a real model, so only its
        // location can be the reason to spare it.
        const QString outside = m_xdg->root() + QStringLiteral("/outside/org/name");
        writeFile(outside + QStringLiteral("/config.json"), 10);
        writeFile(outside + QStringLiteral("/model.safetensors"), 10);
        // The last entry starts with the models folder but climbs three levels out of it again.
        // Comparing the beginning of the path would accept it, so the dots have to be resolved
        // before the folder is judged.
        const QHash<QString, QString> folders {
            { QStringLiteral("model"), repository(builtIn) },
            { QStringLiteral("models"), models() },
            { QStringLiteral("outside"), outside },
            { QStringLiteral("escape"), models() + QStringLiteral("/../../../outside/org/name") },
        };
        loadModel();
        const QString folder = folders.value(target);
        // The id is the built-in model's in all rows and only the folder changes, so the folder
        // decides what is removed. The size plays no part and is given as 0.
        awaitTask(LocalAIService::deleteModel({ builtIn, builtIn, QUrl::fromLocalFile(folder), 0 }));
        // The loaded model is dropped and the runtime's cache cleared in all four rows, also when
        // no folder is removed in the end.
        QCOMPARE(loadedModel(), std::nullopt);
        QCOMPARE(m_runtime->clearCount(), 1);
        QCOMPARE(QFileInfo::exists(repository(builtIn)), !removed);
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/model.safetensors")));
        // The models folder itself stays, even when its only model has just been removed.
        QVERIFY(QFileInfo::exists(models()));
    }

    void deleteAllModelsRemovesTheModelsFolderOnly()
    {
        installModel(builtIn);
        // This repository has nothing but a partial file, which must disappear along with the
        // complete model.
        writeFile(partial(QStringLiteral("org/other"), QStringLiteral("model.safetensors")), 10);
        writeFile(m_xdg->cacheHome() + QStringLiteral("/Quorvel/other.txt"), 10);
        // A folder with the same name one level higher, beside the application's own folder, makes
        // sure that the full path counts and not just the last part.
        writeFile(m_xdg->cacheHome() + QStringLiteral("/models/org/name/config.json"), 10);
        loadModel();
        awaitTask(LocalAIService::deleteAllModels());
        QCOMPARE(loadedModel(), std::nullopt);
        QVERIFY(!QFileInfo::exists(models()));
        QVERIFY(QFileInfo::exists(m_xdg->cacheHome() + QStringLiteral("/Quorvel/other.txt")));
        QVERIFY(QFileInfo::exists(m_xdg->cacheHome() + QStringLiteral("/models/org/name/config.json")));
        // Nothing to delete is no error.
        awaitTask(LocalAIService::deleteAllModels());
    }

    // The answer is either the full size or no value. A listing that is empty, broken or lacks one
    // size must not turn into 0 or into a total that is too small.
    void remoteModelSize_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<std::optional<qint64>>("size");
        // For a large file the size in its lfs entry counts and not the 130 bytes of the plain
        // entry. README.md is left out, which gives 5000 + 70 = 5070.
        QTest::newRow("large, plain and other files") << QByteArray("["
            "{\"type\":\"file\",\"path\":\"model.safetensors\",\"size\":130,\"lfs\":{\"oid\":\"ab\",\"size\":5000}},"
            "{\"type\":\"file\",\"path\":\"config.json\",\"size\":70},"
            "{\"type\":\"file\",\"path\":\"README.md\",\"size\":900}]") << std::optional<qint64>(5070);
        QTest::newRow("empty") << QByteArray("[]") << std::optional<qint64>();
        // Each file is 2^62 bytes, so the sum is 2^63, one more than a qint64 can hold. Adding
        // without a check would overflow, which is undefined for signed numbers.
        QTest::newRow("sizes past 2^63 together") << QByteArray("["
            "{\"type\":\"file\",\"path\":\"a.safetensors\",\"size\":4611686018427387904},"
            "{\"type\":\"file\",\"path\":\"b.safetensors\",\"size\":4611686018427387904}]") << std::optional<qint64>();
        // The 70 bytes that are known are not returned on their own, because the weights without a
        // size would make that total misleading.
        QTest::newRow("a size missing") << QByteArray("["
            "{\"type\":\"file\",\"path\":\"config.json\",\"size\":70},"
            "{\"type\":\"file\",\"path\":\"model.safetensors\"}]") << std::optional<qint64>();
        QTest::newRow("error object") << QByteArray("{\"error\":\"Repository not found\"}") << std::optional<qint64>();
        QTest::newRow("not JSON") << QByteArray("<html>") << std::optional<qint64>();
    }

    void remoteModelSize()
    {
        QFETCH(QByteArray, listing);
        QFETCH(std::optional<qint64>, size);
        TestHttpServer server;
        server.enqueue(TestHttpServer::Reply::json(200, listing));
        // The address is known only once the server is listening, so the variable is set here and
        // not in init.
        qputenv("HF_ENDPOINT", server.url().toString().toUtf8());
        QCOMPARE(awaitTask(LocalAIService::remoteModelSize(builtIn)), size);
        qunsetenv("HF_ENDPOINT");
        // The slash inside the id stays a slash in the path. The recursive listing brings in files
        // from subfolders too.
        QCOMPARE(server.requests().at(0).target, QByteArray("/api/models/mlx-community/Qwen3.5-2B-6bit/tree/main?recursive=true"));
    }

    // The size's listing also tells the next load whether the model on disk is still the hub's.
    void remoteModelSizeNotesWhetherTheModelChanged_data()
    {
        QTest::addColumn<qint64>("listedWeights");
        QTest::addColumn<bool>("recordKept");
        QTest::newRow("same files") << qint64(1000) << true;
        QTest::newRow("new weights") << qint64(1200) << false;
    }
    void remoteModelSizeNotesWhetherTheModelChanged()
    {
        QFETCH(qint64, listedWeights);
        QFETCH(bool, recordKept);
        installModel(builtIn);
        // Describes the files as they were when the model was downloaded. It agrees with the
        // installed sizes of 200 and 1000 bytes, where the weights have 130 as their plain size
        // and 1000 as their lfs size.
        const SnapshotRecord record { QStringLiteral("main"),
            { HubFile { QStringLiteral("config.json"), 200, std::nullopt, QString(), QStringLiteral("c0") },
                HubFile { QStringLiteral("model.safetensors"), 130, 1000, QStringLiteral("ab"), QStringLiteral("w0") } } };
        QVERIFY(record.write(repository(builtIn), m_xdg->cacheHome()));
        TestHttpServer server;
        // The listing repeats the record's names and hashes, so the weights' lfs size is the only
        // thing that can differ from it.
        server.enqueue(TestHttpServer::Reply::json(200, QByteArray("["
            "{\"type\":\"file\",\"path\":\"config.json\",\"size\":200,\"oid\":\"c0\"},"
            "{\"type\":\"file\",\"path\":\"model.safetensors\",\"size\":130,\"oid\":\"w0\","
            "\"lfs\":{\"oid\":\"ab\",\"size\":") + QByteArray::number(listedWeights) + "}}]"));
        qputenv("HF_ENDPOINT", server.url().toString().toUtf8());
        // The returned size follows the listing and not the disk: 200 + 1000 = 1200 in the first
        // row and 200 + 1200 = 1400 in the second.
        QCOMPARE(awaitTask(LocalAIService::remoteModelSize(builtIn)), std::optional<qint64>(200 + listedWeights));
        qunsetenv("HF_ENDPOINT");
        // A listing that matches leaves the record in place. One that differs takes it away, and
        // its absence is the sign left for the next load.
        QCOMPARE(SnapshotRecord::read(repository(builtIn)).has_value(), recordKept);
    }

    void remoteModelSizeWithoutTheHub()
    {
        // The server picks an address and is destroyed at the end of the inner block, which leaves
        // a well-formed address where nothing answers any more.
        QUrl unreachable;
        {
            TestHttpServer server;
            unreachable = server.url();
        }
        qputenv("HF_ENDPOINT", unreachable.toString().toUtf8());
        // A hub that cannot be reached gives no value instead of an exception, so callers need no
        // error handling for being offline.
        QCOMPARE(awaitTask(LocalAIService::remoteModelSize(builtIn)), std::nullopt);
        qunsetenv("HF_ENDPOINT");
    }

    void cacheLimitOfTheBuiltInModel()
    {
        QCOMPARE(LocalAIService::gpuCacheLimit(2'000'000'000.0), qint64(826'781'204));
        // The product is 590,558,003.2, and the conversion to qint64 drops the fraction, so
        // 590,558,003 is expected.
        QCOMPARE(LocalAIService::gpuCacheLimit(1'000'000'000.0), qint64(0.55 * 1024 * 1024 * 1024));
    }
};

QTEST_GUILESS_MAIN(tst_LocalAIServiceStore)
#include "tst_LocalAIServiceStore.moc"
