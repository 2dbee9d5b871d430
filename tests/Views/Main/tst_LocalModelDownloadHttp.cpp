/*
 * Checks that an interrupted model download keeps its bytes on disk and goes on from there with a
 * range request, once through a prompt with the window shown and once as a download alone. For
 * each test init() builds the fixtures, then publishes the file listing and the files on the local
 * hub server. The tests collect progress reports in m_published and wait with waitUntil(), which
 * moves the manual clock while the real transfer runs. They then compare the server's request log,
 * the partial file and the finished file with the bytes served.
 */
#include "FakeModelRuntime.h"
#include "LocalProviderFixture.h"
#include "TestFiles.h"
#include "WorkflowFixture.h"

#include "Runtime/HubClient.h"
#include "ScriptedDialogPresenter.h"
#include "Views/Main/ContentView.h"
#include "Views/Main/ModelActivityOverlay.h"
#include "Views/Main/ModelActivityPanel.h"
#include "Workflow/ContentViewModel.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString modelId = QStringLiteral("mlx-community/Qwen3.5-2B-6bit");
// These 24 bytes count towards the download as well: with weights of 400,000 bytes the expected
// total is 400,024.
const QByteArray config = R"({"model_type":"qwen3_5"})";

// The same bytes come out on each call, so hash and partial file name are stable. The first term
// repeats every 256 bytes; the second adds one more every 509 bytes, so a piece written at a wrong
// offset shows up in the comparison. Byte 509, for example, is 509 * 13 + 1 = 6618, of which the
// low eight bits are 218.
QByteArray weightBytes()
{
    QByteArray bytes(400'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 13 + i / 509) & 0xff);
    return bytes;
}

QString sha256(const QByteArray& bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

} // namespace

// A request on the on-device model whose files are not on disk: the real hub client fetches them
// from the test server, trickled, through a factory that loads a fake model afterwards. The view
// shows the download panel; "Cancel" stops it, and the next request resumes the partial file.
class tst_LocalModelDownloadHttp : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkflowFixture> m_world;
    // Shared with the provider fixture, so that a test can still ask the fake runtime which models
    // were loaded.
    std::shared_ptr<FakeModelRuntime> m_runtime;
    std::unique_ptr<LocalProviderFixture> m_local;
    QByteArray m_weights;
    // Progress reports in the order of their arrival. The tests check that the byte counts never
    // fall and, in the cancelling test, that the total is right.
    QList<LocalModelDownloadProgressInfo> m_published;

    qint64 listingTotal() const { return config.size() + m_weights.size(); }
    QString repository() const { return HubClient::defaultClient().repositoryDirectory(modelId).value_or(QString()); }
    // The name of the partial file contains the hash of the full weights, so it is right only
    // after serveModel() has filled m_weights. A test can plant a partial file here or measure the
    // one that was left.
    QString partialWeights() const
    {
        return HubClient::partialDirectory(repository()) + QStringLiteral("/model.safetensors.") + sha256(m_weights)
            + QStringLiteral(".incomplete");
    }
    // Picks the requests for the weights out of the log and leaves out the listing and the config
    // file. A resumed transfer is a request of its own, so a cancelled and resumed download counts
    // as two.
    QList<TestHttpServer::Request> weightDownloads() const
    {
        QList<TestHttpServer::Request> found;
        for (const TestHttpServer::Request& request : m_local->hub().requests()) {
            if (request.path.endsWith(QLatin1String("/resolve/main/model.safetensors")))
                found.append(request);
        }
        return found;
    }
    void serveModel()
    {
        m_weights = weightBytes();
        const QString oid = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        // The weights are listed as an LFS file: the outer size of 130 is that of the pointer, and
        // the nested object has the real size and hash. A client that added up the outer sizes
        // would report a total of 154 instead of 400,024.
        const QJsonArray listing {
            QJsonObject { { "type", "file" }, { "path", "config.json" }, { "size", config.size() }, { "oid", oid } },
            QJsonObject { { "type", "file" }, { "path", "model.safetensors" }, { "size", 130 }, { "oid", oid },
                          { "lfs", QJsonObject { { "oid", sha256(m_weights) }, { "size", m_weights.size() }, { "pointerSize", 130 } } } },
        };
        m_local->hub().addFile(QStringLiteral("/api/models/") + modelId + QStringLiteral("/tree/main"), QJsonDocument(listing).toJson());
        m_local->hub().addFile(QLatin1Char('/') + modelId + QStringLiteral("/resolve/main/config.json"), config);
        TestHttpServer::FileOptions trickled;
        // About two seconds in all: time enough to stop it half-way on a loaded machine.
        trickled.reply.trickleBytes = 4'000;
        // 400,000 bytes in pieces of 4,000 are 100 pieces, and 100 times 20 ms gives the two
        // seconds.
        trickled.reply.trickleInterval = 20ms;
        m_local->hub().addFile(QLatin1Char('/') + modelId + QStringLiteral("/resolve/main/model.safetensors"), m_weights, trickled);
    }
    // Lets the worker's reports reach the view model; the manual clock moves between looks so
    // that reports lie far enough apart for a speed.
    bool waitUntil(const std::function<bool()>& condition)
    {
        // The limit of 20,000 ms is real time, during which qWaitFor() keeps handling events. The
        // manual time moves by 120 ms for each look, so speeds follow from the looks and not from
        // the machine.
        return QTest::qWaitFor(
            [&] {
                // Waiting reports are delivered before the time moves, and the clock and the
                // scheduler advance by the same step so that they stay in agreement. The condition
                // is tested last and sees the result of all three.
                m_world->settle();
                m_world->clock().advance(120ms);
                m_world->scheduler().advance(120ms);
                return condition();
            },
            20000);
    }
    // What the test saw, for a failure's message.
    QString describe(const ContentViewModel& model) const
    {
        // Lists each request with its range header, then each progress report, then the state of
        // the model. A speed of -1 stands for a report that had none.
        QStringList lines;
        for (const TestHttpServer::Request& request : m_local->hub().requests())
            lines << QStringLiteral("%1 %2").arg(request.path, QString::fromLatin1(request.header("range")));
        for (const LocalModelDownloadProgressInfo& progress : m_published)
            lines << QStringLiteral("%1 / %2 at %3").arg(progress.completedBytes).arg(progress.totalBytes).arg(progress.bytesPerSecond.value_or(-1));
        lines << QStringLiteral("processing %1, error %2").arg(model.requests().isProcessing()).arg(model.requests().errorMessage().value_or(QString()));
        return lines.join(QLatin1Char('\n'));
    }

    // A prompt on the on-device model, whose download the user agrees to.
    static void submit(ContentViewModel& model)
    {
        // The steps depend on each other: submitting raises the question about the download, and
        // confirming is the answer to it.
        model.setInputText(QStringLiteral("fix"));
        model.requests().submitPrompt();
        // The question comes once the hub told the model's size.
        QTRY_VERIFY(model.requests().showLocalModelDownloadPrompt());
        model.requests().confirmLocalModelDownload();
    }

private Q_SLOTS:
    void init()
    {
        m_world = std::make_unique<WorkflowFixture>();
        m_runtime = std::make_shared<FakeModelRuntime>();
        m_runtime->hub = HubClient::defaultClient();
        // Both kinds of model are set to download through the hub, so the test does not depend on
        // which of them the request picks.
        m_runtime->text.downloadThroughHub();
        m_runtime->visionLanguage.downloadThroughHub();
        m_local = std::make_unique<LocalProviderFixture>(m_runtime);
        m_published.clear();
        // Comes last because it adds the files to the hub server that m_local owns.
        serveModel();
    }

    // Runs after a failed test too. The fixtures go in the reverse order of their creation in
    // init().
    void cleanup()
    {
        m_local.reset();
        m_world.reset();
    }

    void cancelStopsTheDownloadAndTheNextRequestResumes()
    {
        ContentViewModel& model = m_world->makeViewModel();
        model.applyGrabbedText(QStringLiteral("teh text"), std::nullopt);
        ContentView view(ContentViewMode::detailOnly, model);
        // The test answers the download question itself.
        auto dialogs = std::make_unique<ScriptedDialogPresenter>();
        dialogs->setHoldsPresented(true);
        view.setDialogPresenter(std::move(dialogs));
        view.resize(600, 400);
        view.show();
        ModelActivityPanel* panel = view.modelActivityOverlay()->findChild<ModelActivityPanel*>();
        QVERIFY(panel);
        // The signal can arrive with no progress set, so the value is checked before it is read
        // and copied.
        connect(&model.requests().localModel(), &LocalModelIndicator::downloadProgressChanged, this, [this, &model] {
            if (model.requests().localModel().downloadProgress())
                m_published.append(*model.requests().localModel().downloadProgress());
        });

        submit(model);
        // More bytes than the config file has means that part of the weights has arrived.
        // Cancelling earlier could leave no partial file to resume from.
        const auto underWayWithASpeed = [this] {
            return std::any_of(m_published.begin(), m_published.end(), [](const LocalModelDownloadProgressInfo& progress) {
                return progress.completedBytes > config.size() && progress.bytesPerSecond.value_or(0) > 0;
            });
        };
        QVERIFY2(waitUntil(underWayWithASpeed), qPrintable(describe(model)));
        QVERIFY(view.modelActivityOverlay()->isVisible());
        for (qsizetype i = 1; i < m_published.size(); ++i)
            QVERIFY(m_published.at(i).completedBytes >= m_published.at(i - 1).completedBytes);
        QVERIFY(std::all_of(m_published.begin(), m_published.end(),
                            [this](const LocalModelDownloadProgressInfo& progress) { return progress.totalBytes == listingTotal(); }));

        // The click is handled before mouseClick() returns, and the next checks do not wait:
        // processing, progress and the panel must all be gone at once.
        QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
        QVERIFY(!model.requests().isProcessing());
        QVERIFY(!model.requests().localModel().downloadProgress());
        QVERIFY(!view.modelActivityOverlay()->isVisible());
        QCOMPARE(weightDownloads().size(), 1);
        // The server must see the connection closed before the partial file is measured, as a
        // transfer still running would go on adding to it.
        QVERIFY(m_local->hub().waitForConnectionClosed(weightDownloads().first().connection, 10s));
        const qint64 kept = QFileInfo(partialWeights()).size();
        QVERIFY2(kept > 0 && kept < m_weights.size(), qPrintable(QString::number(kept)));
        // The final name must not exist yet, or half a file could be taken for the whole model.
        QVERIFY(!QFileInfo::exists(repository() + QStringLiteral("/model.safetensors")));

        // Forgets the reports of the first run, so that the figures checked below belong to the
        // resumed one.
        m_published.clear();
        submit(model);
        QVERIFY(waitUntil([&model] { return !model.requests().isProcessing(); }));
        QCOMPARE(model.requests().updatedContent(), QStringLiteral("reply"));
        QVERIFY(!model.requests().errorMessage());
        QCOMPARE(readFile(repository() + QStringLiteral("/model.safetensors")), m_weights);
        QCOMPARE(weightDownloads().size(), 2);
        // The transfer resumes where the kept file ends.
        const QByteArray range = weightDownloads().last().header("range");
        QVERIFY2(range.startsWith("bytes=") && range.endsWith('-'), range.constData());
        // Drops the six characters of "bytes=" and the closing dash: "bytes=150000-" gives 150000.
        const qint64 resumedAt = range.mid(6).chopped(1).toLongLong();
        // The start may lie past the measured size but not before it, which would fetch bytes
        // again that are already on disk. It must also lie below 400,000, or nothing would be left
        // to ask for.
        QVERIFY2(resumedAt >= kept && resumedAt < m_weights.size(), range.constData());
        // The figures start from what was kept and climb towards the listing's total. A rest that
        // arrived whole while the panel was busy ends the download in one read, with no figure.
        for (qsizetype i = 0; i < m_published.size(); ++i) {
            QVERIFY(m_published.at(i).completedBytes >= (i == 0 ? kept : m_published.at(i - 1).completedBytes));
            QCOMPARE(m_published.at(i).totalBytes, listingTotal());
        }
        QVERIFY(!view.modelActivityOverlay()->isVisible());
    }

    // A partly downloaded model resumed from Preferences: only its files are fetched, from where
    // they stopped, and no model is loaded.
    void aDownloadAloneResumesWithoutLoading()
    {
        ContentViewModel& model = m_world->makeViewModel();
        // Plants the first 150,000 bytes under the name that the client looks for, as a stopped
        // download would leave them; 250,000 bytes remain.
        writeFile(partialWeights(), m_weights.left(150'000));
        connect(&model.requests().localModel(), &LocalModelIndicator::downloadProgressChanged, this, [this, &model] {
            if (model.requests().localModel().downloadProgress())
                m_published.append(*model.requests().localModel().downloadProgress());
        });

        model.requests().downloadLocalModel(modelId);
        // Processing starts within the call itself. Without this check the wait below could end at
        // once for a download that never began.
        QVERIFY(model.requests().isProcessing());
        QVERIFY2(waitUntil([&model] { return !model.requests().isProcessing(); }), qPrintable(describe(model)));
        QVERIFY2(!model.requests().errorMessage(), qPrintable(describe(model)));
        QCOMPARE(readFile(repository() + QStringLiteral("/model.safetensors")), m_weights);
        QCOMPARE(weightDownloads().size(), 1);
        // The planted file has a known size, so the range can be compared exactly, unlike in the
        // cancelling test.
        QCOMPARE(weightDownloads().first().header("range"), QByteArray("bytes=150000-"));
        QVERIFY(m_runtime->text.loads().isEmpty() && m_runtime->visionLanguage.loads().isEmpty());
        // The list must have an entry before first() is called on it. That first report already
        // includes the 150,000 bytes found on disk.
        QVERIFY(!m_published.isEmpty());
        QVERIFY(m_published.first().completedBytes >= 150'000);
    }
};

QTEST_MAIN(tst_LocalModelDownloadHttp)
#include "tst_LocalModelDownloadHttp.moc"
