/*
 * Drives the runtime against a local HTTP server and temporary folders, with HF_ENDPOINT set to
 * choose where the hub client looks. The load tests set that variable before calling a factory and
 * unset it afterwards, because it belongs to the whole process. The first test reads mlx's global
 * buffer cache to see what the runtime did to it.
 */
#include "AwaitTask.h"
#include "GeneratedModel.h"
#include "TestHttpServer.h"

#include "Runtime/HubClient.h"
#include "Runtime/MlxModelRuntime.h"
#include "Runtime/LanguageModelContainer.h"
#include "Runtime/ModelLoadError.h"

#include <mlx/mlx.h>

#include <QTemporaryDir>
#include <QTest>

namespace mx = mlx::core;

class tst_MlxModelRuntime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void setsAndClearsTheBufferCache()
    {
        MlxModelRuntime runtime;
        // set_cache_limit returns the limit it replaces. This call saves the original, and the one
        // in the comparison both reads the runtime's limit and puts the original back.
        const size_t original = mx::set_cache_limit(1);
        runtime.setCacheLimit(826'781'204);
        QCOMPARE(mx::set_cache_limit(original), size_t(826'781'204));

        {
            // The array has to die inside this scope: its 1024 x 1024 x 4 bytes enter the cache
            // only once freed.
            mx::array scratch = mx::ones({ 1024, 1024 });
            mx::eval(scratch);
        }
        QVERIFY(mx::get_cache_memory() > 0);
        runtime.clearCache();
        QCOMPARE(mx::get_cache_memory(), size_t(0));
    }

    void refusesAnUnknownModelTypeBeforeTheWeights()
    {
        TestHttpServer server;
        // The listed sizes match the bodies served below: 4 bytes of weights and 22 of config.
        server.addFile(QStringLiteral("/api/models/org/name/tree/main"),
            "[{\"type\":\"file\",\"path\":\"model.safetensors\",\"size\":4,\"lfs\":{\"size\":4,\"oid\":"
            "\"6b4a1673b225e8bf5f093b91be8c864427df32ca41b17cc0b82112b8f0185e41\"}},"
            "{\"type\":\"file\",\"path\":\"config.json\",\"size\":22}]");
        server.addFile(QStringLiteral("/org/name/resolve/main/config.json"), "{\"model_type\":\"llama\"}");
        server.addFile(QStringLiteral("/org/name/resolve/main/model.safetensors"), "wwww");
        qputenv("HF_ENDPOINT", server.url().toString().toUtf8());
        QTemporaryDir base;
        MlxModelRuntime runtime;
        ModelConfiguration configuration;
        configuration.id = QStringLiteral("org/name");
        try {
            awaitTask(runtime.visionLanguageFactory().load(HubClient(base.path()), configuration, {}, {}));
            QFAIL("no model should have loaded");
        } catch (const ModelLoadError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("The on-device runtime cannot run models of type \"llama\"."));
        }
        qunsetenv("HF_ENDPOINT");
        // The config arrived and the weights did not, so the type was refused between the two
        // downloads.
        QVERIFY(QFile::exists(base.path() + QStringLiteral("/models/org/name/config.json")));
        QVERIFY(!QFile::exists(base.path() + QStringLiteral("/models/org/name/model.safetensors")));
    }

    void loadsADownloadedModel()
    {
        QTemporaryDir base;
        GeneratedModel().write(base.path() + QStringLiteral("/models/org/tiny"));
        // Nothing listens there: the complete folder is used as it is.
        qputenv("HF_ENDPOINT", "http://127.0.0.1:9");
        MlxModelRuntime runtime;
        ModelConfiguration configuration;
        configuration.id = QStringLiteral("org/tiny");
        const auto container = awaitTask(runtime.textFactory().load(HubClient(base.path()), configuration, {}, {}));
        qunsetenv("HF_ENDPOINT");
        QCOMPARE(container->configuration(), configuration);
        QVERIFY(!container->acceptsImages());
        ChatRequest request;
        request.prompt = QStringLiteral("Hello");
        request.parameters.maxTokens = 4;
        request.parameters.seed = 7;
        // The generated model's text is not fixed, so only its length is bounded: 4 tokens at 16
        // each, 64 in all.
        QVERIFY(container->respond(request).size() <= 4 * 16);
    }
};

QTEST_GUILESS_MAIN(tst_MlxModelRuntime)
#include "tst_MlxModelRuntime.moc"
