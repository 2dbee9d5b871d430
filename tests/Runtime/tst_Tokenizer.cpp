/*
 * Checks how text becomes token ids and back, and how loading treats tokenizer files it cannot
 * use. One tokenizer, loaded from the test data before any test runs, is shared by the tests that
 * only encode, decode or look up. The tests of loading write a tokenizer.json of their own into a
 * temporary folder and load that. Where a test has a partner ending in _data, Qt Test calls the
 * partner first and then runs the test once per row, fetching the columns by name.
 */
#include "TestFiles.h"

#include "Runtime/ModelLoadError.h"
#include "Runtime/TokenTextStream.h"
#include "Runtime/Tokenizer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The macro must expand to a string literal, since QStringLiteral builds its data at compile time.
const QString dataDirectory = QStringLiteral(RUNTIME_TEST_DATA);
// The vocabulary of the generated test model, which uses the test tokenizer.
constexpr int vocabularySize = 640;

// A tokenizer of "a" runs whose merges double a run at each rank: "a a", "aa aa", "aaaa aaaa", …
// up to 2^16 characters, so a long run merges in chained steps down to its binary parts.
QByteArray doublingTokenizer()
{
    QJsonObject vocabulary;
    QJsonArray merges;
    QString run = QStringLiteral("a");
    // Id n stands for a run of 2^n characters: 0 is "a", 1 is "aa", 16 is 65,536 of them. That
    // makes 17 tokens but 16 merges.
    for (int id = 0; id <= 16; ++id) {
        vocabulary.insert(run, id);
        // Merge n joins two runs of id n into id n + 1. The longest run gets none, as its double
        // is not in the vocabulary.
        if (id < 16)
            merges.append(QJsonArray { run, run });
        run += run;
    }
    const QJsonObject model { { QStringLiteral("type"), QStringLiteral("BPE") }, { QStringLiteral("vocab"), vocabulary },
        { QStringLiteral("merges"), merges } };
    return QJsonDocument(QJsonObject { { QStringLiteral("model"), model },
                             { QStringLiteral("pre_tokenizer"), QJsonObject { { QStringLiteral("type"), QStringLiteral("ByteLevel") } } } })
        .toJson();
}

std::vector<int> toIds(const QJsonArray& array)
{
    // A value that is not a number becomes id 0, as toInt() does not fail.
    std::vector<int> ids;
    for (const QJsonValue& value : array)
        ids.push_back(value.toInt());
    return ids;
}

} // namespace

class tst_Tokenizer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this slot once, before the first test.
    void initTestCase() { m_tokenizer = Tokenizer::load(dataDirectory, vocabularySize); }

    void encodesLikeTheReferenceLibrary_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QJsonArray>("ids");
        const QJsonArray cases = QJsonDocument::fromJson(readFile(dataDirectory + QStringLiteral("/tokenizer-golden.json"))).array();
        // A missing or malformed file parses to an empty array, which would leave no rows and so
        // compare nothing; the size check turns that into a failure.
        QVERIFY(cases.size() > 10);
        for (const QJsonValue& value : cases) {
            const QJsonObject entry = value.toObject();
            const QString text = entry.value(QStringLiteral("text")).toString();
            // Just the row's name is cut to 30 characters; the test gets the whole text.
            QTest::newRow(qPrintable(text.left(30))) << text << entry.value(QStringLiteral("ids")).toArray();
        }
    }
    void encodesLikeTheReferenceLibrary()
    {
        QFETCH(QString, text);
        QFETCH(QJsonArray, ids);
        QCOMPARE(m_tokenizer->encode(text), toIds(ids));
    }

    void decodingGivesTheNormalisedTextBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QStringLiteral("Hello, world!  Two spaces\n\nand lines.");
        QTest::newRow("specials") << QStringLiteral("<|im_start|>user\nHi<|im_end|>");
        QTest::newRow("emoji and CJK") << QStringLiteral("👍🏽 日本語 – fin");
        QTest::newRow("combining") << QStringLiteral("e\u0301te\u0301");
    }
    void decodingGivesTheNormalisedTextBack()
    {
        QFETCH(QString, text);
        // The expected text is the composed form, not the input: the "combining" row goes in as
        // five code units and comes back as the three of "été". The special tokens must come back
        // as their text too, not be dropped.
        QCOMPARE(m_tokenizer->decode(m_tokenizer->encode(text)), text.normalized(QString::NormalizationForm_C));
    }

    void streamingNeverShowsHalfACharacter()
    {
        // "😀" is four bytes; with this vocabulary they come as several tokens.
        const std::vector<int> ids = m_tokenizer->encode(QStringLiteral("a😀b"));
        // "a" and "b" are one byte each, so more than three ids means the emoji is split, without
        // which the test would prove nothing.
        QVERIFY(ids.size() > 3);
        TokenTextStream stream(m_tokenizer);
        QStringList pieces;
        for (int id : ids)
            pieces.append(stream.push(id));
        // Qt decodes an incomplete UTF-8 sequence to the replacement character, so finding one
        // means a piece was given out before its last byte had arrived.
        for (const QString& piece : std::as_const(pieces))
            QVERIFY2(!piece.contains(QChar::ReplacementCharacter), qPrintable(piece));
        // Nothing is flushed after the last push, so the pieces alone must already add up to the
        // whole text.
        QCOMPARE(pieces.join(QString()), QStringLiteral("a😀b"));
        QCOMPARE(stream.text(), QStringLiteral("a😀b"));
    }

    void looksUpSingleTokens()
    {
        QVERIFY(m_tokenizer->tokenId(QStringLiteral("<|im_end|>")).has_value());
        QCOMPARE(m_tokenizer->decode({ *m_tokenizer->tokenId(QStringLiteral("<|im_end|>")) }), QStringLiteral("<|im_end|>"));
        // A space is stored as its byte-level symbol, so the plain text is no token.
        QVERIFY(!m_tokenizer->tokenId(QStringLiteral(" ")).has_value());
        // Byte-level vocabularies write the space, byte 0x20, as U+0120.
        QVERIFY(m_tokenizer->tokenId(QStringLiteral("Ġ")).has_value());
        QVERIFY(!m_tokenizer->tokenId(QStringLiteral("<end_of_turn>")).has_value());
    }

    void readsMergesWrittenAsStrings()
    {
        QJsonObject root = QJsonDocument::fromJson(readFile(dataDirectory + QStringLiteral("/tokenizer.json"))).object();
        QJsonObject model = root.value(QStringLiteral("model")).toObject();
        QJsonArray merges;
        // Each pair ["x", "y"] becomes "x y". The space is a clear separator because byte-level
        // tokens never hold a plain one. The order is kept, since a merge's position is its rank.
        for (const QJsonValue& merge : model.value(QStringLiteral("merges")).toArray())
            merges.append(merge.toArray().at(0).toString() + QLatin1Char(' ') + merge.toArray().at(1).toString());
        // The JSON objects are copies, so the changed merges go back into the model and the model
        // into the root.
        model.insert(QStringLiteral("merges"), merges);
        root.insert(QStringLiteral("model"), model);
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("tokenizer.json")), QJsonDocument(root).toJson());
        const QString text = QStringLiteral("The quick brown fox, it's 42.");
        QCOMPARE(Tokenizer::load(folder.path(), vocabularySize)->encode(text), m_tokenizer->encode(text));
    }

    void refusesBrokenFilesNamingThem_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("truncated") << QByteArray("{\"model\": {\"type\": \"BPE\", \"vo")
                                   << QStringLiteral("The model file \"tokenizer.json\" cannot be used: not valid JSON");
        QTest::newRow("not BPE") << QByteArray("{\"model\": {\"type\": \"Unigram\", \"vocab\": {}}}")
                                 << QStringLiteral("The model file \"tokenizer.json\" cannot be used: its model is not byte-pair encoding.");
        // "b" is missing from the vocabulary; the message counts merges from 0.
        QTest::newRow("bad merge") << QByteArray("{\"model\": {\"type\": \"BPE\", \"vocab\": {\"a\": 0}, \"merges\": [\"a b\"]},"
                                                 " \"pre_tokenizer\": {\"type\": \"ByteLevel\"}}")
                                   << QStringLiteral("The model file \"tokenizer.json\" cannot be used: merge 0 names tokens outside the vocabulary.");
        QTest::newRow("no byte level") << QByteArray("{\"model\": {\"type\": \"BPE\", \"vocab\": {}}, \"pre_tokenizer\": {\"type\": \"Whitespace\"}}")
                                       << QStringLiteral("The model file \"tokenizer.json\" cannot be used: its pre-tokenizer step \"Whitespace\" is not supported.");
        QTest::newRow("id of 100 million") << QByteArray("{\"model\": {\"type\": \"BPE\", \"vocab\": {\"a\": 0, \"b\": 100000000}}}")
                                           << QStringLiteral("The model file \"tokenizer.json\" cannot be used: the vocabulary entry \"b\" has the id 100000000, outside the model's 640 tokens.");
        // Adding one to this id would overflow an int.
        QTest::newRow("id of INT_MAX") << QByteArray("{\"model\": {\"type\": \"BPE\", \"vocab\": {\"b\": 2147483647}}}")
                                       << QStringLiteral("The model file \"tokenizer.json\" cannot be used: the vocabulary entry \"b\" has the id 2147483647, outside the model's 640 tokens.");
        // The boundary case: with 640 tokens the last valid id is 639.
        QTest::newRow("id just past the vocabulary") << QByteArray("{\"model\": {\"type\": \"BPE\", \"vocab\": {\"b\": 640}}}")
                                                     << QStringLiteral("The model file \"tokenizer.json\" cannot be used: the vocabulary entry \"b\" has the id 640, outside the model's 640 tokens.");
        QTest::newRow("added token past the vocabulary")
            << QByteArray("{\"model\": {\"type\": \"BPE\", \"vocab\": {\"a\": 0}}, \"added_tokens\": [{\"id\": 100000000, \"content\": \"<s>\"}]}")
            << QStringLiteral("The model file \"tokenizer.json\" cannot be used: the added token \"<s>\" has the id 100000000, outside the model's 640 tokens.");
    }
    void refusesBrokenFilesNamingThem()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("tokenizer.json")), content);
        try {
            Tokenizer::load(folder.path(), vocabularySize);
            QFAIL("the tokenizer loaded");
        } catch (const ModelLoadError& error) {
            // Comparing the start is enough, as the "truncated" row gives only the fixed part of
            // its message.
            QVERIFY2(QString::fromUtf8(error.what()).startsWith(message), error.what());
        }
    }

    // Merges that chain over a long word are applied lowest rank first, leftmost first, without
    // rescanning the word for each merge; Stop ends the work.
    void chainedMergesOfALongWord_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<std::vector<int>>("ids");
        // 7 = 4 + 2 + 1. Rank 0 pairs from the left into aa aa aa a, then rank 1 joins the first
        // two: aaaa aa a, ids 2, 1, 0.
        QTest::newRow("7") << 7 << std::vector<int> { 2, 1, 0 };
        QTest::newRow("2^16") << 65536 << std::vector<int> { 16 };
        // 80,000 = 65,536 + 8,192 + 4,096 + 2,048 + 128, the powers 16, 13, 12, 11 and 7.
        QTest::newRow("80,000") << 80000 << std::vector<int> { 16, 13, 12, 11, 7 };
    }
    void chainedMergesOfALongWord()
    {
        QFETCH(int, length);
        QFETCH(std::vector<int>, ids);
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("tokenizer.json")), doublingTokenizer());
        // Ids 0 to 16 need a vocabulary size of exactly 17; a smaller one would put the longest
        // run outside it.
        const auto tokenizer = Tokenizer::load(folder.path(), 17);
        const QString word(length, QLatin1Char('a'));
        QCOMPARE(tokenizer->encode(word), ids);
        QCOMPARE(tokenizer->decode(ids), word);
        // The handle is cancelled before encoding starts, and the result must then be empty, not a
        // partial list of ids.
        const auto stop = std::make_shared<CancelHandle>();
        stop->cancel();
        QVERIFY(tokenizer->encode(word, stop).empty());
    }

    void refusesAMissingFile()
    {
        QTemporaryDir folder;
        QVERIFY_THROWS_EXCEPTION(ModelLoadError, Tokenizer::load(folder.path(), vocabularySize));
    }

private:
    // Const, so no test can change the tokenizer for those after it; text streams are handed this
    // same pointer.
    std::shared_ptr<const Tokenizer> m_tokenizer;
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(tst_Tokenizer)
#include "tst_Tokenizer.moc"
