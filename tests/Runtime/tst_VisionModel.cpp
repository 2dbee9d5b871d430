/*
 * Checks image input of the language model on a small generated model: the vision tower's
 * features, the prompt that images expand to, the logits that follow, and the errors for images
 * that cannot be used. initTestCase writes the model to a temporary folder and loads it once on
 * the CPU, and the tests share that instance. The helpers write pictures with a computed pattern,
 * wrap them in a ChatRequest and reduce a comparison of arrays to its largest deviation. The
 * reference values come from a JSON file whose picture is rebuilt here from its width and height.
 */
#include "DecodeArithmeticScope.h"
#include "GeneratedModel.h"
#include "TestFiles.h"

#include "Runtime/ImagePrompt.h"
#include "Runtime/MlxLanguageModel.h"
#include "Runtime/VisionTower.h"

#include <mlx/mlx.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace mx = mlx::core;

namespace {

// Nested arrays are flattened depth first, so [[1, 2], [3]] becomes 1, 2, 3. That is the row-major
// order in which worstDifference lays out an MLX array.
std::vector<float> numbers(const QJsonArray& array)
{
    std::vector<float> values;
    for (const QJsonValue& value : array) {
        if (value.isArray()) {
            const std::vector<float> row = numbers(value.toArray());
            values.insert(values.end(), row.begin(), row.end());
        } else {
            values.push_back(float(value.toDouble()));
        }
    }
    return values;
}

// A differing element count gives INFINITY, which is below no threshold, so callers need not
// compare sizes first. Only the count matters: a 2x3 and a 3x2 array are still compared element by
// element.
float worstDifference(const mx::array& ours, const std::vector<float>& expected)
{
    mx::array flat = mx::reshape(mx::astype(ours, mx::float32), { -1 });
    // MLX builds arrays lazily; the data may only be read once the array is evaluated.
    mx::eval(flat);
    if (size_t(flat.size()) != expected.size())
        return INFINITY;
    float worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(flat.data<float>()[i] - expected[i]));
    return worst;
}

// The test image of the golden file: channel c of pixel (x, y) is (7x + 13y + 50c) mod 256.
QString writeTestImage(const QString& folder, const QString& name, int width, int height, int shift = 0)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        // Rows of a QImage are padded to four bytes, so the start of a row comes from scanLine and
        // not from width * 3.
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                line[x * 3 + c] = uchar((7 * x + 13 * y + 50 * c + shift) % 256);
    }
    const QString path = folder + QLatin1Char('/') + name;
    // The .png suffix the callers pass selects a lossless format, so the file holds exactly the
    // computed values.
    image.save(path);
    return path;
}

// Both texts end up in the tokens that matchesTheReferenceImplementation compares with the golden
// file, so changing either calls for new golden values.
ChatRequest imageRequest(const QList<QUrl>& images)
{
    ChatRequest request;
    request.instructions = QStringLiteral("Describe images.");
    request.prompt = QStringLiteral("What is this?");
    request.images = images;
    request.parameters.maxTokens = 4;
    request.parameters.temperature = 0.0f;
    return request;
}

} // namespace

class tst_VisionModel : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    QTemporaryDir m_images;
    // Declared after m_folder and therefore destroyed before it, so the model is gone when its
    // files are removed.
    std::unique_ptr<MlxLanguageModel> m_model;

private Q_SLOTS:
    void initTestCase()
    {
        mx::set_default_device(mx::Device::cpu);
        GeneratedModel().write(m_folder.path());
        m_model = std::make_unique<MlxLanguageModel>(
            m_folder.path(), ModelConfiguration { QStringLiteral("org/tiny"), QStringLiteral("main"), {} }, true);
    }

    // In float32: the prompt's chunks of five tokens and the step after it take the few-row
    // products, whose faster arithmetics are held to float32 in tst_TextModel.
    void matchesTheReferenceImplementation()
    {
        const DecodeArithmeticScope arithmetic(DecodeArithmetic::float32);
        const QJsonObject golden = QJsonDocument::fromJson(readFile(QStringLiteral(RUNTIME_TEST_DATA "/vision-golden.json"))).object();
        const int width = golden.value(QStringLiteral("width")).toInt();
        const int height = golden.value(QStringLiteral("height")).toInt();
        const QUrl file = QUrl::fromLocalFile(writeTestImage(m_images.path(), QStringLiteral("golden.png"), width, height));

        const VisionImage image = VisionImage::load(file, std::nullopt, m_model->vision().config());
        QCOMPARE(image.width, width);
        QCOMPARE(image.height, height);
        // The tower is compared on its own before the language model runs, so a failure here is
        // not mistaken for one in the prompt or the text layers.
        const float features = worstDifference(m_model->vision()(image), numbers(golden.value(QStringLiteral("features")).toArray()));
        QVERIFY2(features < 1e-3f, qPrintable(QString::number(features)));

        const MlxLanguageModel::PromptInput input = m_model->promptInput(imageRequest({ file }));
        std::vector<int> prompt;
        for (const QJsonValue& id : golden.value(QStringLiteral("prompt")).toArray())
            prompt.push_back(id.toInt());
        QCOMPARE(input.tokens, prompt);
        TextModelCache cache = m_model->model().makeCache();
        // Positions lag behind the token count once an image is in the prompt. The cache carries
        // that shift to the forward call below, which is given a token but no position.
        cache.ropeDelta = input.ropeDelta;
        const mx::array first = m_model->prefill(input.embeddings, input.positions, cache, 5);
        const float logits = worstDifference(first, numbers(golden.value(QStringLiteral("logits")).toArray()));
        QVERIFY2(logits < 2e-3f, qPrintable(QString::number(logits)));
        // The step after the prompt sits at the position the image's rows and columns left.
        const mx::array second = m_model->model().forward({ golden.value(QStringLiteral("next")).toInt() }, cache);
        const float next = worstDifference(second, numbers(golden.value(QStringLiteral("nextLogits")).toArray()));
        QVERIFY2(next < 2e-3f, qPrintable(QString::number(next)));
    }

    void modelSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<int>("tokens");
        QTest::newRow("the built-in resize") << QSize(384, 384) << QSize(384, 384) << 144;
        // 1000 / 32 is 31.25 and goes down to 31, 700 / 32 is 21.875 and goes up to 22, hence 992
        // x 704.
        QTest::newRow("rounded to whole tokens") << QSize(1000, 700) << QSize(992, 704) << 31 * 22;
        // 5000 pixels lie below the lower bound of 65536; 384 x 192 has 73728 and clears it, with
        // both sides multiples of 32.
        QTest::newRow("too small, scaled up") << QSize(100, 50) << QSize(384, 192) << 12 * 6;
    }
    void modelSizes()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        QFETCH(int, tokens);
        // The built-in model's preprocessor bounds.
        const QSize model = VisionImage::modelSize(size, 32, 65536, 16777216);
        QCOMPARE(model, expected);
        QCOMPARE((model.width() / 32) * (model.height() / 32), tokens);
    }

    void imagePromptPositions()
    {
        const int pad = 9;
        // One pad stands for one image and grows to rows x columns pads, here 2 x 3 = 6.
        const ImagePrompt prompt = ImagePrompt::expand({ 1, pad, 2 }, pad, { { 2, 3 } });
        QCOMPARE(prompt.tokens, (std::vector<int> { 1, pad, pad, pad, pad, pad, pad, 2 }));
        // Three runs of eight, one per axis. The image starts at 1: the first axis stays there,
        // rows go from 1 to 2 and columns from 1 to 3. The text after it resumes at 4, one past
        // the largest position used.
        QCOMPARE(prompt.positions, (std::vector<int> { 0, 1, 1, 1, 1, 1, 1, 4, /* rows */ 0, 1, 1, 1, 2, 2, 2, 4,
                                       /* columns */ 0, 1, 2, 3, 1, 2, 3, 4 }));
        // The next position would be 5 while the prompt has 8 tokens, so the token count plus -3
        // gives the position to go on from.
        QCOMPARE(prompt.ropeDelta, 5 - 8);
        // Two pads but a single grid: the counts have to agree.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ImagePrompt::expand({ 1, pad, pad }, pad, { { 1, 1 } }));
    }

    void twoImagesKeepTheirOrder()
    {
        // The two pictures differ in shape and in pattern, so that swapped features show up in the
        // comparison.
        const QUrl first = QUrl::fromLocalFile(writeTestImage(m_images.path(), QStringLiteral("first.png"), 32, 64));
        const QUrl second = QUrl::fromLocalFile(writeTestImage(m_images.path(), QStringLiteral("second.png"), 64, 32, 90));
        const VisionConfig& config = m_model->vision().config();
        const mx::array a = m_model->vision()(VisionImage::load(first, std::nullopt, config));
        const mx::array b = m_model->vision()(VisionImage::load(second, std::nullopt, config));
        const MlxLanguageModel::PromptInput input = m_model->promptInput(imageRequest({ first, second }));
        std::vector<int> rows;
        for (size_t i = 0; i < input.tokens.size(); ++i) {
            if (input.tokens[i] == config.imageTokenId)
                rows.push_back(int(i));
        }
        QCOMPARE(rows.size(), size_t(a.shape(0) + b.shape(0)));
        // Row i of the embeddings belongs to token i, so the pad rows in prompt order must equal
        // the first image's features followed by the second's.
        const mx::array placed = mx::take(input.embeddings, mx::array(rows.data(), { int(rows.size()) }, mx::int32), 0);
        mx::array expected = mx::concatenate({ a, b }, 0);
        mx::eval(expected);
        QVERIFY(worstDifference(placed, std::vector<float>(expected.data<float>(), expected.data<float>() + expected.size())) < 1e-6f);
    }

    void unusableImagesFailTheRequest_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // Empty bytes mean that no file is written at all.
        QTest::newRow("missing") << QByteArray() << QStringLiteral("cannot be read");
        QTest::newRow("not an image") << QByteArray("plain text, no picture") << QStringLiteral("cannot be read");
        // The header alone announces more pixels than Quorvel takes.
        QTest::newRow("too large") << QByteArray("P6\n9000 9000\n255\n") << QStringLiteral("too large");
    }
    void unusableImagesFailTheRequest()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // The row's name goes into the file name, as in bad-not-an-image.ppm, so the missing row
        // cannot find a file that another row left.
        const QString path = m_images.filePath(QStringLiteral("bad-%1.ppm").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        if (!bytes.isEmpty()) {
            // Leaving this block closes the file, and so flushes it, before respond reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        // A usable image comes first, so one bad image has to fail the whole request.
        const QUrl good = QUrl::fromLocalFile(writeTestImage(m_images.path(), QStringLiteral("good.png"), 32, 32));
        try {
            m_model->respond(imageRequest({ good, QUrl::fromLocalFile(path) }));
            QFAIL("a reply came");
        } catch (const std::runtime_error& error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(message), error.what());
        }
        QCOMPARE(m_model->generatedTokens(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_VisionModel)
#include "tst_VisionModel.moc"
