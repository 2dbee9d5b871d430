#include "Model/ImageAnalysis.h"
#include "Platform/InMemoryImageClassifier.h"
#include "Platform/InMemoryTextRecognizer.h"
#include "Platform/NullImageClassifier.h"
#include "Platform/TesseractTextRecognizer.h"

#include "TextImages.h"

#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <limits>

using Classifications = std::vector<ImageClassification>;
Q_DECLARE_METATYPE(Classifications)

namespace {

Classifications passing(const QStringList& identifiers, float confidence = 0.9f)
{
    Classifications result;
    for (const QString& identifier : identifiers)
        result.push_back({ identifier, confidence });
    return result;
}

QStringList numbered(const QString& prefix, int count)
{
    QStringList result;
    for (int i = 1; i <= count; ++i)
        result << prefix + QString::number(i);
    return result;
}

} // namespace

class tst_ImageAnalysis : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString writePng(const QImage& image, const QString& name)
    {
        const QString path = m_dir.filePath(name);
        image.save(path, "PNG");
        return path;
    }

private Q_SLOTS:
    void textFromLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("trimmed and joined in order")
            << QStringList { QStringLiteral("  Second place\n"), QStringLiteral("\tFirst place ") }
            << QStringLiteral("Second place\nFirst place");
        QTest::newRow("blank lines dropped")
            << QStringList { QStringLiteral(" \n"), QStringLiteral("One"), QString(), QStringLiteral("\u00a0Two\u2028") }
            << QStringLiteral("One\nTwo");
        QTest::newRow("inner spacing kept") << QStringList { QStringLiteral("a  b") } << QStringLiteral("a  b");
    }

    void textFromLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, text);
        QCOMPARE(ImageAnalysis::textFromLines(lines), text);
    }

    void labelsFromClassifications_data()
    {
        QTest::addColumn<Classifications>("classifications");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("none") << Classifications() << QStringList();
        QTest::newRow("exactly 0.2 passes, 0.19 does not")
            << Classifications { { QStringLiteral("sky"), 0.2f }, { QStringLiteral("tree"), 0.19f } }
            << QStringList { QStringLiteral("sky") };
        QTest::newRow("not a number is dropped")
            << Classifications { { QStringLiteral("nan"), std::numeric_limits<float>::quiet_NaN() },
                                 { QStringLiteral("cloud"), 1.0f } }
            << QStringList { QStringLiteral("cloud") };
        QTest::newRow("fourteen passing give twelve")
            << passing(numbered(QStringLiteral("label"), 14)) << numbered(QStringLiteral("label"), 12);
        QTest::newRow("low ones do not use up the twelve")
            << [] {
                   Classifications c { { QStringLiteral("faint"), 0.1f } };
                   const Classifications rest = passing(numbered(QStringLiteral("label"), 12));
                   c.insert(c.end(), rest.begin(), rest.end());
                   return c;
               }()
            << numbered(QStringLiteral("label"), 12);
        QTest::newRow("text before the first comma, trimmed")
            << passing({ QStringLiteral(" tabby , tabby cat"), QStringLiteral(",, desk"), QStringLiteral(", , lamp") })
            << QStringList { QStringLiteral("tabby"), QStringLiteral("desk") };
        QTest::newRow("blank identifiers dropped")
            << passing({ QString(), QStringLiteral(","), QStringLiteral(" \n"), QStringLiteral("dog") })
            << QStringList { QStringLiteral("dog") };
        QTest::newRow("case-insensitive repeats keep the first spelling")
            << passing({ QStringLiteral("Cat"), QStringLiteral("cat"), QStringLiteral("CAT, feline"), QStringLiteral("Dog") })
            << QStringList { QStringLiteral("Cat"), QStringLiteral("Dog") };
        QTest::newRow("twelve counted before repeats are dropped")
            << passing(QStringList { QStringLiteral("a"), QStringLiteral("A") } + numbered(QStringLiteral("label"), 12))
            << QStringList { QStringLiteral("a") } + numbered(QStringLiteral("label"), 10);
    }

    void labelsFromClassifications()
    {
        QFETCH(Classifications, classifications);
        QFETCH(QStringList, labels);
        QCOMPARE(ImageAnalysis::labelsFromClassifications(classifications), labels);
    }

    void analysesTheFileWithBothEngines()
    {
        InMemoryTextRecognizer recognizer;
        recognizer.setLines({ QStringLiteral("Hello \n"), QStringLiteral(" "), QStringLiteral("World") });
        InMemoryImageClassifier classifier;
        classifier.setClassifications({ { QStringLiteral("document, paper"), 0.8f } });
        const QString path = writePng(TextImages::render({ QStringLiteral("x") }, 20), QStringLiteral("a.png"));

        const ImageAnalysis analysis = analyzeImageFile(path, recognizer, classifier);
        QCOMPARE(analysis.text, QStringLiteral("Hello\nWorld"));
        QCOMPARE(analysis.labels, QStringList { QStringLiteral("document") });
        QVERIFY(!analysis.isEmpty());
    }

    void failuresGiveTheEmptyAnalysis_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("recognizerFails");
        QTest::addColumn<bool>("classifierFails");
        QTest::newRow("missing file") << QStringLiteral("missing.png") << false << false;
        QTest::newRow("not an image") << QStringLiteral("garbage.png") << false << false;
        QTest::newRow("recognition fails") << QStringLiteral("a.png") << true << false;
        QTest::newRow("classification fails") << QStringLiteral("a.png") << false << true;
    }

    void failuresGiveTheEmptyAnalysis()
    {
        QFETCH(QString, file);
        QFETCH(bool, recognizerFails);
        QFETCH(bool, classifierFails);
        writePng(TextImages::render({ QStringLiteral("x") }, 20), QStringLiteral("a.png"));
        QFile garbage(m_dir.filePath(QStringLiteral("garbage.png")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("\x89PNG not really");
        garbage.close();
        InMemoryTextRecognizer recognizer;
        recognizer.setLines({ QStringLiteral("text") });
        recognizer.setFailing(recognizerFails);
        InMemoryImageClassifier classifier;
        classifier.setClassifications({ { QStringLiteral("label"), 0.9f } });
        classifier.setFailing(classifierFails);

        QCOMPARE(analyzeImageFile(m_dir.filePath(file), recognizer, classifier), ImageAnalysis());
    }

    void readsTextWithoutLabelsOnLinux()
    {
        const QStringList lines { QStringLiteral("Quarterly report draft"), QStringLiteral("Meeting notes") };
        const QString path = writePng(TextImages::render(lines, 28, Qt::transparent), QStringLiteral("text.png"));
        const TesseractTextRecognizer recognizer;
        const NullImageClassifier classifier;
        const ImageAnalysis analysis
            = std::async(std::launch::async, [&] { return analyzeImageFile(path, recognizer, classifier); }).get();
        QCOMPARE(analysis.text.toLower(), lines.join(QLatin1Char('\n')).toLower());
        QCOMPARE(analysis.labels, QStringList());
    }
};

QTEST_MAIN(tst_ImageAnalysis)
#include "tst_ImageAnalysis.moc"
