/*
 * Tests the MLX language model against a small generated model folder instead of a downloaded one.
 * One group loads it intact and checks stop tokens, the rendered chat prompt, repeatable
 * generation and stopping from another thread. The other group copies the folder, damages or
 * patches one file, and expects loading to fail with a ModelLoadError whose message names the
 * problem. The generated folder is shared by the tests, so whatever alters files has to work on a
 * folder of its own.
 */
#include "GeneratedModel.h"
#include "TestFiles.h"

#include "Runtime/MlxLanguageModel.h"
#include "Runtime/ModelLoadError.h"
#include "Runtime/Tokenizer.h"

#include <mlx/mlx.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <thread>

namespace {

ModelConfiguration configuration(QSet<QString> extraEOSTokens = {})
{
    return { QStringLiteral("org/tiny"), QStringLiteral("main"), std::move(extraEOSTokens) };
}

// The seed is fixed, so sampling at a temperature above zero can be repeated exactly. The default
// temperature of zero makes the choice greedy, where the seed plays no part.
ChatRequest request(int maxTokens, float temperature = 0.0f)
{
    ChatRequest request;
    request.instructions = QStringLiteral("You rewrite text.");
    request.prompt = QStringLiteral("Fix: helo wrld");
    request.parameters.maxTokens = maxTokens;
    request.parameters.temperature = temperature;
    request.parameters.seed = 42;
    return request;
}

void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    // Copies the files directly inside the folder and no subfolders. QFile::copy does not
    // overwrite, so the target should be a fresh folder.
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
}

// `root` with the member at a path such as "text_config/head_dim" set, or removed by null.
QJsonObject patched(QJsonObject root, QStringView path, const QJsonValue& value)
{
    // Splits off the first part of the path and recurses into it: "text_config/head_dim" takes out
    // text_config, sets head_dim in that copy and puts the copy back. The insertion is needed
    // because toObject() returns a value, not a reference into `root`. A parent that does not
    // exist starts as an empty object and is thereby created.
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        // Null stands for removal here, so this helper cannot write a JSON null.
        if (value.isNull())
            root.remove(path.toString());
        else
            root.insert(path.toString(), value);
        return root;
    }
    const QString key = path.left(slash).toString();
    root.insert(key, patched(root.value(key).toObject(), path.mid(slash + 1), value));
    return root;
}

// A safetensors file whose header lists `count` one-float tensors, all over the same four bytes.
QByteArray safetensorsListing(int count)
{
    // A count of 2 gives {"t0":{...},"t1":{...}}, with a comma before each entry but the first.
    // All entries share the bytes 0 to 4, so the header can grow to any length while the data
    // stays at four bytes.
    QByteArray header = "{";
    for (int i = 0; i < count; ++i)
        header += (i ? ",\"t" : "\"t") + QByteArray::number(i) + "\":{\"dtype\":\"F32\",\"shape\":[1],\"data_offsets\":[0,4]}";
    header += '}';
    QByteArray length(8, '\0');
    qToLittleEndian<quint64>(quint64(header.size()), length.data());
    return length + header + QByteArray(4, '\0');
}

} // namespace

class tst_MlxLanguageModel : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

private Q_SLOTS:
    // Runs once, before the other tests, and writes the folder that they load or copy.
    void initTestCase() { GeneratedModel().write(m_folder.path()); }

    void stopsAtTheConfiguredTokens()
    {
        MlxLanguageModel model(m_folder.path(), configuration({ QStringLiteral(" "), QStringLiteral("<|vision_end|>") }), true);
        const Tokenizer& tokenizer = model.tokenizer();
        // Of these three, only <|vision_end|> is passed in above. The other two must be stop
        // tokens even when the configuration does not list them.
        const std::set<int> expected { *tokenizer.tokenId(QStringLiteral("<|im_end|>")),
            *tokenizer.tokenId(QStringLiteral("<|endoftext|>")), *tokenizer.tokenId(QStringLiteral("<|vision_end|>")) };
        // A space is no single vocabulary entry, so it stops nothing.
        QCOMPARE(model.stopTokens(), expected);
    }

    void tokenisesTheChatPrompt()
    {
        MlxLanguageModel model(m_folder.path(), configuration(), false);
        // The prompt tokens are recorded by respond(), so one reply token is enough to fill them.
        model.respond(request(1));
        QCOMPARE(model.tokenizer().decode(model.lastPromptTokens()),
            QStringLiteral("<|im_start|>system\nYou rewrite text.<|im_end|>\n<|im_start|>user\nFix: helo wrld<|im_end|>\n"
                           "<|im_start|>assistant\n<think>\n\n</think>\n\n"));
        // The decoded text would look the same if the marker had been split into ordinary pieces.
        // Comparing the first id shows that it was encoded as the one special token.
        QCOMPARE(model.lastPromptTokens().front(), *model.tokenizer().tokenId(QStringLiteral("<|im_start|>")));
    }

    void generationIsRepeatableAndKeepsToItsBudget()
    {
        MlxLanguageModel model(m_folder.path(), configuration(), false);
        // Both calls use the same seed, and the second runs on a model that has already replied.
        // Any state carried over from the first reply, in the cache or the random numbers, would
        // show as a difference.
        const QString first = model.respond(request(6, 0.8f));
        QCOMPARE(model.respond(request(6, 0.8f)), first);
        const QString greedy = model.respond(request(6));
        const QString shorter = model.respond(request(2));
        // Greedy choice depends only on the text so far, so the two-token reply has to be the
        // beginning of the six-token one. A budget that influenced the choice of tokens would
        // break this.
        QVERIFY2(greedy.startsWith(shorter), qPrintable(greedy + QStringLiteral(" / ") + shorter));
        // A budget of zero gives an empty reply and not an error or a single token.
        QVERIFY(model.respond(request(0)).isEmpty());
    }

    void stopEndsGenerationWithinOneToken()
    {
        MlxLanguageModel model(m_folder.path(), configuration(), false);
        // The budget is far larger than the test needs, so that the end of the reply comes from
        // the stop and not from the limit.
        ChatRequest stopped = request(100000, 1.0f);
        stopped.stop = std::make_shared<CancelHandle>();
        QString reply;
        // respond() blocks until the reply is finished, so it runs on a second thread while this
        // one watches the counter. The request and the reply are captured by reference and have to
        // outlive the thread.
        std::thread worker([&] { reply = model.respond(stopped); });
        // Waiting for three tokens makes sure that the stop arrives during generation, not while
        // the model is still being prepared for its first token.
        QTRY_VERIFY_WITH_TIMEOUT(model.generatedTokens() >= 3, 60000);
        stopped.stop->cancel();
        // Read after the cancel, so tokens finished before it are already counted. One token may
        // be under way at that moment: with 7 here, the final count may be 7 or 8. The count is
        // read again only after the join, when it can no longer change.
        const int atStop = model.generatedTokens();
        worker.join();
        QVERIFY(model.generatedTokens() <= atStop + 1);
    }

    void refusesImages()
    {
        MlxLanguageModel model(m_folder.path(), configuration(), true);
        ChatRequest withImage = request(1);
        withImage.images.append(QUrl::fromLocalFile(QStringLiteral("/tmp/image.png")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, model.respond(withImage));
    }

    // The content column doubles as an instruction: empty removes the file, the word "truncate"
    // cuts it to half its size, and anything else replaces it. The message column holds only the
    // beginning where the reader adds details of its own.
    void damagedFilesAreNamed_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("no config") << QStringLiteral("config.json") << QByteArray()
                                   << QStringLiteral("The model file \"config.json\" is missing.");
        QTest::newRow("malformed config") << QStringLiteral("config.json") << QByteArray("{\"model_type\": ")
                                          << QStringLiteral("The model file \"config.json\" cannot be used: not valid JSON");
        QTest::newRow("no text config") << QStringLiteral("config.json") << QByteArray("{\"model_type\": \"qwen3_5\"}")
                                        << QStringLiteral("The model file \"config.json\" cannot be used: \"text_config\" is not an object.");
        // A well-formed configuration for an unsupported model gets its own message, so that it is
        // not mistaken for a damaged file.
        QTest::newRow("other model") << QStringLiteral("config.json") << QByteArray("{\"model_type\": \"gemma3\"}")
                                     << QStringLiteral("The on-device runtime cannot run models of type \"gemma3\".");
        QTest::newRow("no tokenizer") << QStringLiteral("tokenizer.json") << QByteArray()
                                      << QStringLiteral("The model file \"tokenizer.json\" is missing.");
        QTest::newRow("malformed tokenizer config") << QStringLiteral("tokenizer_config.json") << QByteArray("[1,")
                                                    << QStringLiteral("The model file \"tokenizer_config.json\" cannot be used: not valid JSON");
        QTest::newRow("malformed generation config") << QStringLiteral("generation_config.json") << QByteArray("{")
                                                     << QStringLiteral("The model file \"generation_config.json\" cannot be used: not valid JSON");
        QTest::newRow("no weights") << QStringLiteral("model.safetensors") << QByteArray()
                                    << QStringLiteral("The model file \"model.safetensors\" is missing.");
        QTest::newRow("truncated weights") << QStringLiteral("model.safetensors") << QByteArray("truncate")
                                           << QStringLiteral("The model file \"model.safetensors\" cannot be used: ");
        // The length is given explicitly because the text contains zero bytes, at which a plain C
        // string would end. The first eight bytes announce a header of 16 bytes, but the 20 bytes
        // in total leave only 12 for it, and those are not JSON.
        QTest::newRow("garbage weights") << QStringLiteral("model.safetensors") << QByteArray("\x10\0\0\0\0\0\0\0{not json}   ", 20)
                                         << QStringLiteral("The model file \"model.safetensors\" cannot be used: ");
        // This header takes about 1.7 MB, well below the size limit, so it is the number of
        // tensors that gets it refused.
        QTest::newRow("30,000 tensors") << QStringLiteral("model.safetensors") << safetensorsListing(30000)
                                        << QStringLiteral("The model file \"model.safetensors\" cannot be used: the weights list more than 20000 tensors.");
        // At up to 59 bytes an entry, this header comes to about 17.6 million bytes. The size
        // limit has to act before the header is parsed, which is why the message speaks of size
        // and not of the tensor count.
        QTest::newRow("300,000 tensors") << QStringLiteral("model.safetensors") << safetensorsListing(300000)
                                         << QStringLiteral("The model file \"model.safetensors\" cannot be used: its header is larger than 16 MB.");
        QTest::newRow("malformed index") << QStringLiteral("model.safetensors.index.json") << QByteArray("{\"weight_map\": 3}")
                                         << QStringLiteral("The model file \"model.safetensors.index.json\" cannot be used: \"weight_map\" is not an object.");
        // The name leads out of the model folder. It must be refused as a name, whether or not
        // such a file exists there.
        QTest::newRow("index with a foreign path") << QStringLiteral("model.safetensors.index.json")
                                                   << QByteArray("{\"weight_map\": {\"a\": \"../model.safetensors\"}}")
                                                   << QStringLiteral("The model file \"model.safetensors.index.json\" cannot be used: it names the file \"../model.safetensors\".");
    }
    void damagedFilesAreNamed()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir folder;
        // The damage is done to a copy, since the shared folder has to stay intact for the other
        // tests.
        copyFolder(m_folder.path(), folder.path());
        const QString path = folder.filePath(file);
        if (content.isEmpty())
            QVERIFY(QFile::remove(path));
        else if (content == "truncate")
            QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2));
        else
            writeFile(path, content);
        try {
            MlxLanguageModel model(folder.path(), configuration(), false);
            QFAIL("the model loaded");
        } catch (const ModelLoadError& error) {
            // Only ModelLoadError is caught, so an exception of another type from the parser or
            // from MLX does not count as a proper refusal.
            QVERIFY2(QString::fromUtf8(error.what()).startsWith(message), error.what());
        }
    }

    // Sizes whose products pass what an int holds, token ids past the vocabulary: refused before
    // anything is allocated for them.
    void refusesSizesThatDoNotFit_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QJsonObject>("patch");
        QTest::addColumn<QString>("message");
        const QString textInvalid = QStringLiteral("The model file \"config.json\" cannot be used: its text configuration describes no valid model.");
        // 65536 × 32768 is 2^31, one more than the largest int. Each factor looks acceptable
        // alone; only the product is out of range.
        QTest::newRow("query heads × head size") << QStringLiteral("config.json")
            << QJsonObject { { QStringLiteral("text_config/num_attention_heads"), 65536 },
                   { QStringLiteral("text_config/num_key_value_heads"), 65536 }, { QStringLiteral("text_config/head_dim"), 32768 } }
            << textInvalid;
        // 65536 × 65536 is 2^32, which leaves 0 in 32 bits. A check made after such a
        // multiplication would see a harmless size.
        QTest::newRow("linear heads × head size") << QStringLiteral("config.json")
            << QJsonObject { { QStringLiteral("text_config/linear_num_key_heads"), 65536 },
                   { QStringLiteral("text_config/linear_num_value_heads"), 65536 }, { QStringLiteral("text_config/linear_key_head_dim"), 65536 } }
            << textInvalid;
        // 2^30 fits an int, but it is above the limit of 16777216, or 2^24, for a single size.
        // This row fails on the value itself and not on a product.
        QTest::newRow("hidden size of 2^30") << QStringLiteral("config.json")
            << QJsonObject { { QStringLiteral("text_config/hidden_size"), 1073741824 } }
            << QStringLiteral("The model file \"config.json\" cannot be used: \"hidden_size\" is larger than 16777216.");
        QTest::newRow("rotary factor of 1e30") << QStringLiteral("config.json")
            << QJsonObject { { QStringLiteral("text_config/rope_parameters/partial_rotary_factor"), 1e30 } } << textInvalid;
        // The first section is the largest int, so adding the other two would already overflow.
        // The sections have to be checked one by one before they are summed.
        QTest::newRow("rotary section of INT_MAX") << QStringLiteral("config.json")
            << QJsonObject { { QStringLiteral("text_config/rope_parameters/mrope_section"), QJsonArray { 2147483647, 1, 1 } } }
            << QStringLiteral("The model file \"config.json\" cannot be used: \"mrope_section\" holds no valid sizes.");
        // The null removes intermediate_size, so the MLP width has to come from a default. The
        // message must still name hidden_size, the value that is out of range.
        QTest::newRow("vision width of 10^9, its MLP width left to the default") << QStringLiteral("config.json")
            << QJsonObject { { QStringLiteral("vision_config/hidden_size"), 1000000000 }, { QStringLiteral("vision_config/intermediate_size"), QJsonValue::Null } }
            << QStringLiteral("The model file \"config.json\" cannot be used: \"hidden_size\" is larger than 16777216.");
        // The window is a square, so 65536 a side gives 2^32 patches, again past an int.
        QTest::newRow("vision merge window") << QStringLiteral("config.json")
            << QJsonObject { { QStringLiteral("vision_config/spatial_merge_size"), 65536 } }
            << QStringLiteral("The model file \"config.json\" cannot be used: its vision configuration describes no valid vision tower.");
        QTest::newRow("images scaled to 10^15 pixels") << QStringLiteral("preprocessor_config.json")
            << QJsonObject { { QStringLiteral("size/shortest_edge"), 1e15 } }
            << QStringLiteral("The model file \"preprocessor_config.json\" cannot be used: \"shortest_edge\" is no pixel count up to 16777216.");
        // A single added entry is enough: tables sized by the highest id would need 100 million
        // places for a vocabulary of 640.
        QTest::newRow("token id of 100 million") << QStringLiteral("tokenizer.json")
            << QJsonObject { { QStringLiteral("model/vocab/zzz"), 100000000 } }
            << QStringLiteral("The model file \"tokenizer.json\" cannot be used: the vocabulary entry \"zzz\" has the id 100000000, outside the model's 640 tokens.");
    }
    void refusesSizesThatDoNotFit()
    {
        QFETCH(QString, file);
        QFETCH(QJsonObject, patch);
        QFETCH(QString, message);
        QTemporaryDir folder;
        copyFolder(m_folder.path(), folder.path());
        QJsonObject root = QJsonDocument::fromJson(readFile(folder.filePath(file))).object();
        // Each key is a path into the file, and the patches are applied one after another to the
        // same object, so a row can change several members at once.
        for (auto it = patch.begin(); it != patch.end(); ++it)
            root = patched(root, it.key(), it.value());
        writeFile(folder.filePath(file), QJsonDocument(root).toJson());
        try {
            MlxLanguageModel model(folder.path(), configuration(), true);
            QFAIL("the model loaded");
        } catch (const ModelLoadError& error) {
            // The whole message is compared here, not just its beginning, so the wrong limit or
            // the wrong member name fails the row.
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
    }

    void weightsOfTheWrongShapeAreNamed()
    {
        QTemporaryDir folder;
        GeneratedModel shape;
        shape.write(folder.path());
        // A configuration that disagrees with the weights.
        QJsonObject config = QJsonDocument::fromJson(readFile(folder.filePath(QStringLiteral("config.json")))).object();
        // toObject() returns a copy, so the changed text_config must be inserted into the
        // configuration again before it is written. The weights file stays as generated, which
        // leaves the two in disagreement about the MLP width.
        QJsonObject text = config.value(QStringLiteral("text_config")).toObject();
        text.insert(QStringLiteral("intermediate_size"), 192);
        config.insert(QStringLiteral("text_config"), text);
        writeFile(folder.filePath(QStringLiteral("config.json")), QJsonDocument(config).toJson());
        try {
            MlxLanguageModel model(folder.path(), configuration(), false);
            QFAIL("the model loaded");
        } catch (const ModelLoadError& error) {
            // The expected text stops at "mlp." because the order in which the weights of that
            // layer are checked is left open. What matters is that the message names a weight in
            // the first layer's MLP.
            QVERIFY2(QString::fromUtf8(error.what()).startsWith(QStringLiteral(
                         "The model file \"model.safetensors\" cannot be used: the weight \"language_model.model.layers.0.mlp.")),
                error.what());
        }
    }
};

// Starts a core application without a window system, which is enough since nothing here draws. The
// moc include after it is needed because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_GUILESS_MAIN(tst_MlxLanguageModel)
#include "tst_MlxLanguageModel.moc"
