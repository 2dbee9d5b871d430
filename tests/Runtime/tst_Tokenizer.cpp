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

const QString dataDirectory = QStringLiteral(RUNTIME_TEST_DATA);

std::vector<int> toIds(const QJsonArray& array)
{
    std::vector<int> ids;
    for (const QJsonValue& value : array)
        ids.push_back(value.toInt());
    return ids;
}

} // namespace

class tst_Tokenizer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_tokenizer = Tokenizer::load(dataDirectory); }

    void encodesLikeTheReferenceLibrary_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QJsonArray>("ids");
        const QJsonArray cases = QJsonDocument::fromJson(readFile(dataDirectory + QStringLiteral("/tokenizer-golden.json"))).array();
        QVERIFY(cases.size() > 10);
        for (const QJsonValue& value : cases) {
            const QJsonObject entry = value.toObject();
            const QString text = entry.value(QStringLiteral("text")).toString();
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
        QCOMPARE(m_tokenizer->decode(m_tokenizer->encode(text)), text.normalized(QString::NormalizationForm_C));
    }

    void streamingNeverShowsHalfACharacter()
    {
        // "😀" is four bytes; with this vocabulary they come as several tokens.
        const std::vector<int> ids = m_tokenizer->encode(QStringLiteral("a😀b"));
        QVERIFY(ids.size() > 3);
        TokenTextStream stream(m_tokenizer);
        QStringList pieces;
        for (int id : ids)
            pieces.append(stream.push(id));
        for (const QString& piece : std::as_const(pieces))
            QVERIFY2(!piece.contains(QChar::ReplacementCharacter), qPrintable(piece));
        QCOMPARE(pieces.join(QString()), QStringLiteral("a😀b"));
        QCOMPARE(stream.text(), QStringLiteral("a😀b"));
    }

    void looksUpSingleTokens()
    {
        QVERIFY(m_tokenizer->tokenId(QStringLiteral("<|im_end|>")).has_value());
        QCOMPARE(m_tokenizer->decode({ *m_tokenizer->tokenId(QStringLiteral("<|im_end|>")) }), QStringLiteral("<|im_end|>"));
        // A space is stored as its byte-level symbol, so the plain text is no token.
        QVERIFY(!m_tokenizer->tokenId(QStringLiteral(" ")).has_value());
        QVERIFY(m_tokenizer->tokenId(QStringLiteral("Ġ")).has_value());
        QVERIFY(!m_tokenizer->tokenId(QStringLiteral("<end_of_turn>")).has_value());
    }

    void readsMergesWrittenAsStrings()
    {
        QJsonObject root = QJsonDocument::fromJson(readFile(dataDirectory + QStringLiteral("/tokenizer.json"))).object();
        QJsonObject model = root.value(QStringLiteral("model")).toObject();
        QJsonArray merges;
        for (const QJsonValue& merge : model.value(QStringLiteral("merges")).toArray())
            merges.append(merge.toArray().at(0).toString() + QLatin1Char(' ') + merge.toArray().at(1).toString());
        model.insert(QStringLiteral("merges"), merges);
        root.insert(QStringLiteral("model"), model);
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("tokenizer.json")), QJsonDocument(root).toJson());
        const QString text = QStringLiteral("The quick brown fox, it's 42.");
        QCOMPARE(Tokenizer::load(folder.path())->encode(text), m_tokenizer->encode(text));
    }

    void refusesBrokenFilesNamingThem_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("truncated") << QByteArray("{\"model\": {\"type\": \"BPE\", \"vo")
                                   << QStringLiteral("The model file \"tokenizer.json\" cannot be used: not valid JSON");
        QTest::newRow("not BPE") << QByteArray("{\"model\": {\"type\": \"Unigram\", \"vocab\": {}}}")
                                 << QStringLiteral("The model file \"tokenizer.json\" cannot be used: its model is not byte-pair encoding.");
        QTest::newRow("bad merge") << QByteArray("{\"model\": {\"type\": \"BPE\", \"vocab\": {\"a\": 0}, \"merges\": [\"a b\"]},"
                                                 " \"pre_tokenizer\": {\"type\": \"ByteLevel\"}}")
                                   << QStringLiteral("The model file \"tokenizer.json\" cannot be used: merge 0 names tokens outside the vocabulary.");
        QTest::newRow("no byte level") << QByteArray("{\"model\": {\"type\": \"BPE\", \"vocab\": {}}, \"pre_tokenizer\": {\"type\": \"Whitespace\"}}")
                                       << QStringLiteral("The model file \"tokenizer.json\" cannot be used: its pre-tokenizer step \"Whitespace\" is not supported.");
    }
    void refusesBrokenFilesNamingThem()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("tokenizer.json")), content);
        try {
            Tokenizer::load(folder.path());
            QFAIL("the tokenizer loaded");
        } catch (const ModelLoadError& error) {
            QVERIFY2(QString::fromUtf8(error.what()).startsWith(message), error.what());
        }
    }

    void refusesAMissingFile()
    {
        QTemporaryDir folder;
        QVERIFY_THROWS_EXCEPTION(ModelLoadError, Tokenizer::load(folder.path()));
    }

private:
    std::shared_ptr<const Tokenizer> m_tokenizer;
};

QTEST_GUILESS_MAIN(tst_Tokenizer)
#include "tst_Tokenizer.moc"
