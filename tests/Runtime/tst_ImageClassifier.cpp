/*
 * Tests image labelling from the stored checkpoint to the finished label list. One group runs the
 * Python converter as a separate process and reads its safetensors output back. Another sends
 * images through the preparation step and the network and holds the logits against stored numbers.
 * The remaining tests follow when the classifier loads and drops its weights, and what a caller
 * gets when the weights file cannot be used. The JSON helper returns an empty object for an
 * unreadable file, so its users check a size before they compare contents. The converted weights
 * must exist before the run, which initTestCase checks first.
 */
#include "InMemoryTextRecognizer.h"
#include "ManualScheduler.h"
#include "Model/ImageAnalysis.h"
#include "Platform/Platform.h"
#include "Runtime/EfficientNetImageClassifier.h"
#include "Runtime/EfficientNetLite.h"
#include "Runtime/SafetensorsFile.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <numeric>

namespace {

QString testData(const QString& name) { return QStringLiteral(RUNTIME_TEST_DATA "/") + name; }

// The converter reads only the checkpoint whose digest it is given.
QStringList converterArguments(const QString& checkpoint, const QString& output)
{
    QFile file(checkpoint);
    // The digest is taken from the very file passed on, so a checkpoint that a test has altered
    // still matches its digest. A file that cannot be opened yields an empty digest argument.
    const QByteArray digest = file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex() : QByteArray();
    return { QStringLiteral(CLASSIFIER_CONVERTER), QStringLiteral("--sha256"), QString::fromLatin1(digest), checkpoint, output };
}

// Where the build folder holds the weights, as an install does beside the binary.
QString weights() { return QStringLiteral(CLASSIFIER_WEIGHTS); }

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    // A missing file and malformed JSON both end as an empty object, not as an error. Callers must
    // check the size, or a loop over the result would pass without comparing anything.
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

std::vector<float> floatsOf(const QJsonArray& array)
{
    std::vector<float> values;
    for (const QJsonValue value : array)
        values.push_back(float(value.toDouble()));
    return values;
}

// Sorts indices instead of values, and only as far as the first `count` places: { 0.1, 0.7, 0.2 }
// with a count of 2 gives { 1, 2 }. `count` must not exceed the number of values, because the
// middle iterator would then lie past the end. The order of equal values is unspecified.
std::vector<int> topIndices(const std::vector<float>& values, int count)
{
    std::vector<int> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::partial_sort(order.begin(), order.begin() + count, order.end(),
        [&](int a, int b) { return values[size_t(a)] > values[size_t(b)]; });
    order.resize(size_t(count));
    return order;
}

// One four-byte tensor whose data ends at `end`, after a header padded to `headerSize`.
QByteArray safetensorsWithOneTensor(qint64 end = 4, qsizetype headerSize = 0)
{
    QByteArray header = R"({"_conv_stem.weight":{"dtype":"F32","shape":[1],"data_offsets":[0,)" + QByteArray::number(end) + "]}}";
    // Spaces after the closing brace are still valid JSON, so padding changes the header's length
    // and nothing else. A header that is already long enough gets none, because the count is held
    // at zero or above.
    header += QByteArray(std::max(qsizetype(0), headerSize - header.size()), ' ');
    QByteArray bytes(8, '\0');
    // A safetensors file begins with the header's length as eight little-endian bytes. It is
    // written after the padding, so that the length covers the spaces too.
    qToLittleEndian<quint64>(quint64(header.size()), bytes.data());
    return bytes + header + QByteArray(4, '\0');
}

} // namespace

class tst_ImageClassifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A failure here keeps the other tests from running, so missing weights are reported once. The
    // class list is checked by length and by one known position: a list shifted by a single entry
    // would keep its length but give wrong labels for every output.
    void initTestCase()
    {
        QVERIFY2(QFile::exists(weights()),
            "the classifier's weights are missing: scripts/install-deps converts them");
        QCOMPARE(EfficientNetImageClassifier::classNames().size(), EfficientNetLite::classCount);
        QCOMPARE(EfficientNetImageClassifier::classNames().at(281), QStringLiteral("tabby"));
    }

    // The converter reads the checkpoint's own layout: shared storages, offsets, transposing
    // strides; the step counters are left out.
    void convertsTheCheckpointLayout()
    {
        QTemporaryDir folder;
        const QString output = folder.filePath(QStringLiteral("tiny.safetensors"));
        QProcess converter;
        converter.start(QStringLiteral(QUORVEL_PYTHON), converterArguments(testData(QStringLiteral("tiny-checkpoint.pth")), output));
        // False both when the interpreter could not be started and when it takes longer than two
        // minutes. The exit code means something only after this has passed.
        QVERIFY(converter.waitForFinished(120000));
        QVERIFY2(converter.exitCode() == 0, converter.readAllStandardError().constData());

        SafetensorsFile file(output);
        const QJsonObject expected = readJson(testData(QStringLiteral("tiny-checkpoint.json")));
        // Guards the loop below: an unreadable expectation file would give an empty object and no
        // comparisons at all.
        QCOMPARE(expected.size(), 3);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            std::vector<qint64> shape;
            for (const QJsonValue size : it.value()[QLatin1String("shape")].toArray())
                shape.push_back(size.toInteger());
            // The vectors are compared with ==, without a tolerance, since conversion moves
            // numbers and computes none. The shape is passed along with the name, so both have to
            // agree with the file.
            QCOMPARE(file.floats(it.key().toStdString(), shape), floatsOf(it.value()[QLatin1String("values")].toArray()));
        }
        QVERIFY(!file.contains("bn.num_batches_tracked"));
    }

    void refusesADamagedCheckpoint()
    {
        QTemporaryDir folder;
        QFile original(testData(QStringLiteral("tiny-checkpoint.pth")));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QFile cut(folder.filePath(QStringLiteral("cut.pth")));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // Drops the last ten bytes. The digest is computed from this shortened file, so the
        // converter cannot refuse it for a wrong digest and has to notice the damage in the
        // contents.
        cut.write(original.read(original.size() - 10));
        // Closing flushes the buffered bytes. Both the digest and the converter read the file by
        // its path afterwards and would otherwise see less of it.
        cut.close();
        const QString output = folder.filePath(QStringLiteral("cut.safetensors"));
        QProcess converter;
        converter.start(QStringLiteral(QUORVEL_PYTHON), converterArguments(cut.fileName(), output));
        QVERIFY(converter.waitForFinished(120000));
        // A crashed process can also have a nonzero exit code, so a normal exit is checked
        // separately. No output file may remain either, as a later run could take it for finished
        // weights.
        QCOMPARE(converter.exitStatus(), QProcess::NormalExit);
        QCOMPARE(converter.exitCode(), 1);
        QVERIFY(!QFile::exists(output));
    }

    // Against a plain numpy network with unfolded batch norm (scripts/classifier_golden.py).
    void logitsMatchTheReference()
    {
        const QJsonObject golden = readJson(testData(QStringLiteral("classifier-golden.json")));
        const std::vector<float> expected = floatsOf(golden[QLatin1String("logits")].toArray());
        QCOMPARE(expected.size(), size_t(EfficientNetLite::classCount));
        const EfficientNetLite network(weights());
        const QImage image(testData(golden[QLatin1String("image")].toString()));
        const std::vector<float> logits = network.logits(EfficientNetImageClassifier::preparedInput(image));
        float worst = 0;
        // Keeps the largest absolute difference over all classes, so one stray logit fails the
        // test even if the average is close.
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(logits[i] - expected[i]));
        QVERIFY2(worst < 2e-3f, qPrintable(QStringLiteral("largest difference %1").arg(worst)));
        std::vector<int> top5;
        for (const QJsonValue index : golden[QLatin1String("top5")].toArray())
            top5.push_back(index.toInt());
        // The order within the first five counts as well as the membership, which the tolerance
        // above would not settle for two close logits.
        QCOMPARE(topIndices(logits, 5), top5);
    }

    void preparedInput_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<float>("red");
        QTest::addColumn<float>("blue");
        // The centre square is 87.5 % of the shorter side: 175 of 200, the columns 113 to 287.
        QImage wide(400, 200, QImage::Format_RGB32);
        // Blue covers the columns 110 to 289, a little more than the crop, so scaling at its edges
        // mixes in no red. The expected values follow (channel - 127) / 128: red 0 gives -127/128
        // and blue 255 gives 128/128. A crop that is too wide or off centre would bring in red
        // pixels.
        wide.fill(Qt::red);
        QPainter(&wide).fillRect(110, 0, 180, 200, Qt::blue);
        QTest::newRow("a wide image gives its centre") << wide << -127.0f / 128 << 128.0f / 128;
        QImage clear(50, 80, QImage::Format_ARGB32);
        // Qt::transparent has black colour channels. Dropping the alpha without blending over
        // white would therefore give -127/128 instead of 1.
        clear.fill(Qt::transparent);
        QTest::newRow("transparency is white") << clear << 128.0f / 128 << 128.0f / 128;
        QImage bits(30, 20, QImage::Format_Mono);
        // The pixels are indices into this table, eight to a byte, so they have to be converted
        // before channels can be read. Index 0 is black, hence -127/128.
        bits.setColorTable({ qRgb(0, 0, 0), qRgb(255, 255, 255) });
        bits.fill(0);
        QTest::newRow("one bit a pixel") << bits << -127.0f / 128 << -127.0f / 128;
    }

    void preparedInput()
    {
        QFETCH(QImage, image);
        QFETCH(float, red);
        QFETCH(float, blue);
        const std::vector<float> input = EfficientNetImageClassifier::preparedInput(image);
        // Three floats a pixel, interleaved, which is why the loop steps by three: offset 0 is red
        // and offset 2 is blue. Swapped channels would show in the wide image, where the two
        // differ.
        QCOMPARE(input.size(), size_t(EfficientNetLite::inputSize) * EfficientNetLite::inputSize * 3);
        for (size_t i = 0; i < input.size(); i += 3) {
            QCOMPARE(input[i], red);
            QCOMPARE(input[i + 2], blue);
        }
    }

    // Sample photographs of scikit-image (CC0): the first label names what is in them.
    void labelsOfPhotographs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("expected");
        // Several neighbouring classes are accepted, because the test is about a sensible first
        // label and not about one exact class.
        QTest::newRow("cat") << QStringLiteral("cat.jpg") << QStringList { QStringLiteral("tiger cat"), QStringLiteral("tabby"), QStringLiteral("Egyptian cat") };
        QTest::newRow("coffee") << QStringLiteral("coffee.jpg") << QStringList { QStringLiteral("espresso"), QStringLiteral("cup"), QStringLiteral("coffee mug") };
    }

    void labelsOfPhotographs()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, expected);
        const InMemoryTextRecognizer recognizer;
        const EfficientNetImageClassifier classifier(weights());
        const ImageAnalysis analysis = analyzeImageFile(testData(file), recognizer, classifier);
        // The emptiness check must come first, since first() needs a list with at least one entry.
        QVERIFY2(!analysis.labels.isEmpty() && expected.contains(analysis.labels.first()), qPrintable(analysis.labels.join(u", ")));
    }

    // The weights go after a minute without an image and come back with the next one; a look at
    // the idle time that comes after its classifier is gone does nothing.
    void weightsGoAfterAMinuteWithoutAnImage()
    {
        using namespace std::chrono_literals;
        // Platform takes ownership, and the raw pointer stays behind to move the time by hand. The
        // scheduler is installed before the classifier is used, so that its idle checks land on
        // this clock.
        auto* main = new ManualScheduler;
        Platform::setMainScheduler(std::unique_ptr<Scheduler>(main));
        const QImage cat(testData(QStringLiteral("cat.jpg")));
        QVERIFY(!cat.isNull());
        const EfficientNetImageClassifier classifier(weights());
        // Constructing the classifier reads nothing yet; the first classify() does.
        QVERIFY(!classifier.isLoaded());
        const std::vector<ImageClassification> first = classifier.classify(cat);
        QVERIFY(!first.empty());
        QVERIFY(classifier.isLoaded());

        // With a lifetime of 60 s, the steps are 59, 59 and 1. After the second step 118 s have
        // passed since the first image but only 59 since the last, so the weights must still be
        // there. This fails if a new image does not restart the wait. The final second completes
        // 60 s since the last image.
        main->advance(EfficientNetImageClassifier::idleLifetime - 1s);
        classifier.classify(cat);
        main->advance(EfficientNetImageClassifier::idleLifetime - 1s);
        QVERIFY(classifier.isLoaded());
        main->advance(1s);
        QVERIFY(!classifier.isLoaded());

        QCOMPARE(classifier.classify(cat), first);
        QVERIFY(classifier.isLoaded());
        {
            const EfficientNetImageClassifier gone(weights());
            // Leaves an idle check behind for a classifier that is destroyed at the end of this
            // block. The advance below runs past the time of that check, which must not touch the
            // destroyed object.
            gone.classify(cat);
        }
        main->advance(EfficientNetImageClassifier::idleLifetime);
        QVERIFY(!classifier.isLoaded());
    }

    // Told that no image is waiting, the classifier lets its weights go at once; the next image
    // reads them again and gets the same labels.
    void unloadLetsTheWeightsGoUntilTheNextImage()
    {
        const QImage cat(testData(QStringLiteral("cat.jpg")));
        QVERIFY(!cat.isNull());
        const EfficientNetImageClassifier classifier(weights());
        // Unloading before anything was loaded must be harmless and must not prevent the first
        // load.
        classifier.unload();
        const std::vector<ImageClassification> first = classifier.classify(cat);
        QVERIFY(classifier.isLoaded());
        classifier.unload();
        QVERIFY(!classifier.isLoaded());
        QCOMPARE(classifier.classify(cat), first);
        QVERIFY(classifier.isLoaded());
    }

    void unusableWeightsGiveNoLabels_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("exists");
        QFile original(weights());
        QVERIFY(original.open(QIODevice::ReadOnly));
        QTest::newRow("missing") << QByteArray() << false;
        // Keeps the first 1,048,576 bytes, so the file begins like real weights and ends too
        // early.
        QTest::newRow("cut off") << original.read(1 << 20) << true;
        QTest::newRow("not safetensors") << QByteArray("not a weights file at all") << true;
        QTest::newRow("another network") << safetensorsWithOneTensor() << true;
        // The end lies 807 below the largest signed 64-bit value. Adding the 8 length bytes and
        // the 2048 header bytes would overflow, so a bounds check that sums them first could
        // accept the range. The file really holds four data bytes.
        QTest::newRow("data ending near 2^63") << safetensorsWithOneTensor(9223372036854775000, 2048) << true;
    }

    void unusableWeightsGiveNoLabels()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, exists);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("weights.safetensors"));
        if (exists) {
            // The block closes the file, and so flushes it, before the classifier opens the same
            // path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        InMemoryTextRecognizer recognizer;
        recognizer.setLines({ QStringLiteral("Total 12") });
        const EfficientNetImageClassifier classifier(path);
        // Expects exactly one warning that names the file. Any further one reaches failOnWarning,
        // so the second round of the loop proves that a failed load is not reported again for
        // every image.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Images get no labels: .*weights\\.safetensors")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        for (int attempt = 0; attempt < 2; ++attempt) {
            const ImageAnalysis analysis = analyzeImageFile(testData(QStringLiteral("cat.jpg")), recognizer, classifier);
            // The recognised text must come through unchanged: missing labels may not cost the
            // rest of the analysis.
            QCOMPARE(analysis.text, QStringLiteral("Total 12"));
            QCOMPARE(analysis.labels, QStringList());
        }
    }
};

QTEST_MAIN(tst_ImageClassifier)
#include "tst_ImageClassifier.moc"
